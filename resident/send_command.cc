/*
 * Raises the multiplex interrupt with the signature in AX and DX, and takes changed registers as
 * an answer.
 */
#include "resident/send_command.h"

#include "shell/identity.h"

namespace volka {

bool SendCommand(Platform& dos, std::uint16_t command, RegisterBlock& answer) {
  RegisterBlock sent;
  sent.ax = SignatureAX;
  sent.dx = SignatureDX;
  sent.bx = command;
  answer = sent;
  dos.Interrupt(InterruptVector::Multiplex, answer);
  // CX is left out: a handler that changes nothing else counts as nobody.
  return !(answer.ax == sent.ax && answer.dx == sent.dx && answer.bx == sent.bx);
}

bool SendCommand(Platform& dos, std::uint16_t command) {
  RegisterBlock answer;
  return SendCommand(dos, command, answer);
}

}  // namespace volka
