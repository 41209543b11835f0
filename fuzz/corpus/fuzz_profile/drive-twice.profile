drive D /a
drive d: /b
