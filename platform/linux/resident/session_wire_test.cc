/*
 * Checks the wire format by round trips through WorkMessage and DecodeWork and through EncodeReply
 * and DecodeReply, and by handing the decoders bytes no encoder here would produce. The limits of
 * the message buffer are tried at the exact byte where a record stops fitting.
 */
#include "platform/linux/resident/session_wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace volka::gnulinux {
namespace {

// The span borrows the string's bytes, so the string has to stay alive while it is used.
std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Records as a test reads them back: tag, handle, bytes.
std::string Describe(const std::vector<Work>& records) {
  std::string text;
  for (const Work& work : records) {
    text += static_cast<char>(work.kind);
    // Only these two kinds carry a handle; in the others it would be a meaningless 0.
    if (work.kind == WorkKind::Write || work.kind == WorkKind::Close) {
      text += std::to_string(work.handle);
    }
    text += "[" + std::string(work.bytes) + "]";
  }
  return text;
}

TEST(SessionWireTest, RecordsComeBackInTheirOrder) {
  WorkMessage message;
  ASSERT_TRUE(message.AddText("I/O port $0300"));
  ASSERT_TRUE(message.AddEndLine());
  ASSERT_TRUE(message.AddBeep());
  ASSERT_TRUE(message.AddClose(5));
  ASSERT_TRUE(message.AddWrite(6, "line\r\n"));
  const auto records = DecodeWork(message.Bytes());
  ASSERT_TRUE(records);
  // Kinds without data show empty brackets, so a stray view left in one of them would be noticed.
  EXPECT_EQ(Describe(*records), "T[I/O port $0300]L[]B[]X5[]W6[line\r\n]");

  WorkMessage answer;
  const RegisterBlock regs{0xE456, 8, 0x1234, 0x4F4B, 1, 2, 3, 4, 5};
  ASSERT_TRUE(answer.AddText("Reset done!"));
  ASSERT_TRUE(answer.AddAnswer(regs));
  const auto ended = DecodeWork(answer.Bytes());
  ASSERT_TRUE(ended);
  // Text may come before the answer in the same message; the answer only has to be last.
  ASSERT_EQ(ended->size(), 2u);
  EXPECT_EQ(ended->back().kind, WorkKind::Answer);
  EXPECT_EQ(ended->back().registers, regs);
}

TEST(SessionWireTest, MalformedMessagesAreRefusedWhole) {
  // Strings with a zero byte are given their length, as they would otherwise end at that byte. The
  // literals are split after \x00 because a following letter such as 'a' would be read as another
  // hex digit.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"unknown tag", "Q"},
      {"text cut short", std::string("T\x05\x00" "abc", 6)},
      {"length cut short", "T\x05"},
      {"write without its data", std::string("W\x05\x00\x03\x00" "a", 6)},
      {"close without its handle", "X\x05"},
      {"answer cut short", std::string("A\x56\xE4", 3)},
      {"something after a create", std::string("C\x01\x00" "XL", 5)},
      {"something after an answer", std::string("A") + std::string(18, '\0') + "L"},
      {"a good record, then garbage", std::string("L\xFF", 2)},
  };
  for (const auto& c : cases) {
    // The last case starts with a valid record, so it shows that no partial list is returned.
    EXPECT_FALSE(DecodeWork(Bytes(c.bytes))) << c.what;
  }
}

TEST(SessionWireTest, MessageTakesWhatFitsAndNoMore) {
  WorkMessage message;
  // 16381 characters and the 3 bytes before them fill the 16384 exactly.
  const std::string full(message.TextRoom(), 'x');
  EXPECT_TRUE(message.AddText(full));
  EXPECT_EQ(message.Bytes().size(), SessionMessageLimit);
  EXPECT_FALSE(message.AddEndLine());
  EXPECT_FALSE(message.AddText("y"));
  EXPECT_EQ(message.Bytes().size(), SessionMessageLimit);
  ASSERT_TRUE(DecodeWork(message.Bytes()));

  message.Clear();
  EXPECT_FALSE(message.AddWrite(1, std::string(message.WriteRoom() + 1, 'z')));
  // One byte too many must leave the message as it was, without a tag or a length already written.
  EXPECT_TRUE(message.Empty());

  // Even an empty record needs room for its tag and its fields.
  ASSERT_TRUE(message.AddText(std::string(SessionMessageLimit - 3 - 2, 'x')));
  // The text took 3 + 16379 bytes, so 2 are left: too few for an empty write, which needs 5, or
  // for an empty text or create, which need 3.
  EXPECT_FALSE(message.AddWrite(1, ""));
  EXPECT_FALSE(message.AddText(""));
  EXPECT_FALSE(message.AddCreate(""));
  EXPECT_EQ(message.Bytes().size(), SessionMessageLimit - 2);
  // After the refused records the message must still decode, so none of them left a fragment
  // behind.
  ASSERT_TRUE(DecodeWork(message.Bytes()));
}

TEST(SessionWireTest, ReplyCarriesAPlatformFaultOrTheHandle) {
  // A finished create with handle 5 and a failed write with no handle: the two shapes a reply
  // takes.
  const Reply done{std::nullopt, 5};
  const Reply failed{Fault{FaultNumber::DiskFull, FaultLocation::WriteHandle}, 0};
  for (const Reply& reply : {done, failed}) {
    const ReplyMessage bytes = EncodeReply(reply);
    const auto back = DecodeReply(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->handle, reply.handle);
    ASSERT_EQ(back->fault.has_value(), reply.fault.has_value());
    if (reply.fault) {
      EXPECT_EQ(back->fault->number, reply.fault->number);
      EXPECT_EQ(back->fault->location, reply.fault->location);
    }
  }
  // The program's own error numbers are not the requester's to raise.
  ReplyMessage raised = EncodeReply(failed);
  // Byte 0 is the fault's number; the rest of the reply stays valid, so the number alone causes
  // the refusal.
  raised[0] = 117;
  EXPECT_FALSE(DecodeReply(raised));
  // One byte short of ReplySize.
  EXPECT_FALSE(DecodeReply(std::span(raised).first(6)));
}

}  // namespace
}  // namespace volka::gnulinux
