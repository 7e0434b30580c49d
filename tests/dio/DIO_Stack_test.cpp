/*
 * Checks the byte layout of dio::Stack_t. Each value in a table is pushed over a four-byte marker,
 * compared byte for byte with its expected layout, and popped into a target that already held a
 * value. Numbers go on little-endian from bottom to top. A string is a zero with its characters
 * reversed above it, so the first character is on top. A sequence puts its elements last-first
 * under a four-byte count, and an optional puts a presence flag on top. Further tests cover pop
 * order, the hex dump, and the BadStackException_t thrown by a short pop, which must leave every
 * byte in place.
 */
#include "dio/DIO_Stack.h"

#include <gtest/gtest.h>

#include <functional>

#include "dio/DIO_Exception.h"

using dio::Key_t;
using dio::Stack_t;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The bytes bottom to top, read back through the untyped pop.
Bytes Contents(Stack_t& stack) {
    // Pops exactly Size() bytes with the untyped pop, so the read cannot run short, and pushes
    // them straight back, so the stack ends as it began.
    Bytes bytes(stack.Size());
    stack.Pop(bytes.data(), bytes.size(), "test", 0);
    stack.Push(bytes.data(), bytes.size());
    return bytes;
}

struct RoundTrip {
    const char* name;
    std::function<void(Stack_t&)> push;
    Bytes layout;                               // bottom to top
    std::function<void(Stack_t&)> popAndCheck;  // pops into a target that held a value
};

std::vector<RoundTrip> RoundTrips() {
    const std::string utf8 =
        "Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x82\xAC";
    const std::string long300(300, 'x');
    // The UTF-8 layout is a zero and then the string's bytes reversed, as for any string; the
    // stack works on bytes, not characters.
    Bytes utf8Layout{0};
    utf8Layout.insert(utf8Layout.end(), utf8.rbegin(), utf8.rend());
    // A 300-byte string gets no longer length field: it is still one zero under 300 characters.
    Bytes longLayout(301, 'x');
    longLayout[0] = 0;
    return {
        {"key",
         [](Stack_t& s) { s.Push(Key_t{0x01020304}); },
         {4, 3, 2, 1},
         [](Stack_t& s) {
             // Each target starts with some other value, so the check fails if a pop leaves it
             // untouched.
             Key_t k{9};
             s.Pop(k);
             EXPECT_EQ(k.value, 0x01020304u);
         }},
        {"unsigned",
         [](Stack_t& s) { s.Push(std::uint32_t{1}); },
         {1, 0, 0, 0},
         [](Stack_t& s) {
             std::uint32_t v = 9;
             s.Pop(v);
             EXPECT_EQ(v, 1u);
         }},
        {"signed",
         [](Stack_t& s) { s.Push(std::int32_t{-2}); },
         {0xFE, 0xFF, 0xFF, 0xFF},
         [](Stack_t& s) {
             std::int32_t v = 9;
             s.Pop(v);
             EXPECT_EQ(v, -2);
         }},
        {"short",
         [](Stack_t& s) { s.Push(std::uint16_t{0xABCD}); },
         {0xCD, 0xAB},
         [](Stack_t& s) {
             std::uint16_t v = 9;
             s.Pop(v);
             EXPECT_EQ(v, 0xABCD);
         }},
        {"flag",
         [](Stack_t& s) { s.Push(true); },
         {1},
         [](Stack_t& s) {
             bool v = false;
             s.Pop(v);
             EXPECT_TRUE(v);
         }},
        {"string abc",
         [](Stack_t& s) { s.Push(std::string("abc")); },
         {0, 'c', 'b', 'a'},
         [](Stack_t& s) {
             std::string v = "old";
             s.Pop(v);
             EXPECT_EQ(v, "abc");
         }},
        {"empty string",
         [](Stack_t& s) { s.Push(std::string()); },
         {0},
         [](Stack_t& s) {
             std::string v = "old";
             s.Pop(v);
             EXPECT_EQ(v, "");
         }},
        {"utf-8 string", [utf8](Stack_t& s) { s.Push(utf8); }, utf8Layout,
         [utf8](Stack_t& s) {
             std::string v;
             s.Pop(v);
             EXPECT_EQ(v, utf8);
         }},
        {"300 bytes", [long300](Stack_t& s) { s.Push(long300); }, longLayout,
         [long300](Stack_t& s) {
             std::string v = "old";
             s.Pop(v);
             EXPECT_EQ(v, long300);
         }},
        {"optional present",
         [](Stack_t& s) { s.Push(glo::Optional_t<std::uint32_t>(7)); },
         {7, 0, 0, 0, 1},
         [](Stack_t& s) {
             glo::Optional_t<std::uint32_t> v(5);
             s.Pop(v);
             ASSERT_TRUE(v.HasValue());
             EXPECT_EQ(v.Get(), 7u);
         }},
        {"optional absent",
         [](Stack_t& s) { s.Push(glo::Optional_t<std::uint32_t>()); },
         {0},
         [](Stack_t& s) {
             glo::Optional_t<std::uint32_t> v(5);
             s.Pop(v);
             EXPECT_FALSE(v.HasValue());
         }},
        {"sequence of 0",
         [](Stack_t& s) { s.Push(std::vector<std::uint32_t>{}); },
         {0, 0, 0, 0},
         [](Stack_t& s) {
             std::vector<std::uint32_t> v{1, 2};
             s.Pop(v);
             EXPECT_TRUE(v.empty());
         }},
        {"sequence of 1",
         [](Stack_t& s) { s.Push(std::vector<std::uint32_t>{5}); },
         {5, 0, 0, 0, 1, 0, 0, 0},
         [](Stack_t& s) {
             std::vector<std::uint32_t> v{1, 2};
             s.Pop(v);
             EXPECT_EQ(v, (std::vector<std::uint32_t>{5}));
         }},
        {"sequence of 3",
         [](Stack_t& s) {
             s.Push(std::vector<std::uint32_t>{7, 8, 9});
         },
         {9, 0, 0, 0, 8, 0, 0, 0, 7, 0, 0, 0, 3, 0, 0, 0},
         [](Stack_t& s) {
             std::vector<std::uint32_t> v{1};
             s.Pop(v);
             EXPECT_EQ(v, (std::vector<std::uint32_t>{7, 8, 9}));
         }},
    };
}

TEST(StackTest, EveryEncodingRoundTripsWithItsLayout) {
    for (const RoundTrip& trip : RoundTrips()) {
        SCOPED_TRACE(trip.name);
        Stack_t stack(false);
        stack.Push(std::uint32_t{0xEEEEEEEE});  // something underneath stays
        trip.push(stack);
        Bytes expected = trip.layout;
        // The marker's four 0xEE bytes sit under the pushed value, so the expected bytes start
        // with them.
        expected.insert(expected.begin(), 4, 0xEE);
        EXPECT_EQ(Contents(stack), expected);
        trip.popAndCheck(stack);
        // Only the marker is left, which shows the pop took exactly the layout's bytes.
        EXPECT_EQ(stack.Size(), 4u);
    }
}

TEST(StackTest, PopsUndoPushesInReverseOrder) {
    Stack_t stack(true);
    stack.Push(std::uint32_t{1});
    stack.Push(std::uint32_t{2});
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    // Each Pop returns the stack, so pops chain, and the first pop gets the last value pushed: 2,
    // then 1.
    stack.Pop(first).Pop(second);
    EXPECT_EQ(first, 2u);
    EXPECT_EQ(second, 1u);
    // IsAsynchronous reports the flag passed to the constructor.
    EXPECT_TRUE(stack.IsAsynchronous());
}

std::string DumpOf(const Bytes& bytes, std::size_t requested) {
    Stack_t stack(false);
    stack.Push(bytes.data(), bytes.size());
    return stack.Dump(requested);
}

TEST(StackTest, Dumps) {
    // The dump shows the requested size and the stack size, then the bytes from the bottom,
    // sixteen to a line, each line led by its offset in four lowercase hex digits.
    EXPECT_EQ(DumpOf({}, 4), "Requested Data Size: 4\nStack Size: 0\nStack Contents:\n");
    EXPECT_EQ(DumpOf({1, 2, 3}, 8),
              "Requested Data Size: 8\nStack Size: 3\nStack Contents:\n0000: 01 02 03 \n");
    Bytes seventeen(17);
    for (std::size_t i = 0; i < seventeen.size(); ++i) {
        seventeen[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    EXPECT_EQ(DumpOf(seventeen, 20),
              "Requested Data Size: 20\nStack Size: 17\nStack Contents:\n"
              "0000: a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 aa ab ac ad ae af \n"
              "0010: b0 \n");
    // 65552 bytes need lines past offset ffff. The offset is kept to four digits, so the line
    // after fff0 reads 0000 and holds the last 16 bytes.
    const std::string big = DumpOf(Bytes(65536 + 16, 0xFF), 1);
    EXPECT_NE(big.find("\nfff0: ff"), std::string::npos);
    const std::size_t wrapped = big.find("\n0000: ", big.find("\nfff0: "));
    ASSERT_NE(wrapped, std::string::npos);
    EXPECT_EQ(big.substr(wrapped), "\n0000: ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff \n");
}

struct ShortPop {
    const char* name;
    Bytes contents;
    std::function<void(Stack_t&)> pop;
    // The source line in DIO_Stack.cpp that the exception must report; cases sharing a value fail
    // in the same kind of read.
    unsigned line;
    // The byte count the failing read asked for; the exception's message must equal Dump of this
    // size.
    std::size_t requested;
};

TEST(StackTest, ShortStackThrowsAtThePopsLineAndKeepsItsBytes) {
    const ShortPop cases[] = {
        {"key",
         {1, 2, 3},
         [](Stack_t& s) {
             Key_t v{};
             s.Pop(v);
         },
         221,
         4},
        {"unsigned",
         {1, 2, 3},
         [](Stack_t& s) {
             std::uint32_t v;
             s.Pop(v);
         },
         201,
         4},
        {"signed",
         {},
         [](Stack_t& s) {
             std::int32_t v;
             s.Pop(v);
         },
         191,
         4},
        {"short",
         {1},
         [](Stack_t& s) {
             std::uint16_t v;
             s.Pop(v);
         },
         181,
         2},
        {"flag",
         {},
         [](Stack_t& s) {
             bool v;
             s.Pop(v);
         },
         161,
         1},
        {"string without NUL",
         {'c', 'b', 'a'},
         [](Stack_t& s) {
             // Three characters and no terminating zero: the read asks for 4 bytes, one more than
             // the stack holds.
             std::string v;
             s.Pop(v);
         },
         288,
         4},
        {"optional flag only",
         {1},
         [](Stack_t& s) {
             // The presence flag says a value follows but none does; the size asked for counts the
             // flag and the value, 1 + 4 = 5.
             glo::Optional_t<std::uint32_t> v;
             s.Pop(v);
         },
         201,
         5},
        {"optional empty",
         {},
         [](Stack_t& s) {
             glo::Optional_t<std::uint32_t> v;
             s.Pop(v);
         },
         161,
         1},
        {"huge count over 8 bytes",
         {1, 2, 3, 4, 5, 6, 7, 8, 0xFF, 0xFF, 0xFF, 0xFF},
         [](Stack_t& s) {
             // The top four bytes give a count of 0xFFFFFFFF. The expected size, 4 + count × 4, is
             // computed in 64 bits so it does not wrap.
             std::vector<std::uint32_t> v;
             s.Pop(v);
         },
         201,
         4 + 0xFFFFFFFFull * 4},
        {"count of 3 over 2 elements",
         {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0},
         [](Stack_t& s) {
             // The count of 3 is on top, with only eight bytes of elements under it, so the read
             // asks for 4 + 3 × 4 = 16.
             std::vector<std::uint32_t> v;
             s.Pop(v);
         },
         201,
         16},
        {"sequence without count",
         {1, 0},
         [](Stack_t& s) {
             std::vector<std::uint32_t> v;
             s.Pop(v);
         },
         201,
         4},
    };
    for (const ShortPop& c : cases) {
        SCOPED_TRACE(c.name);
        Stack_t stack(false);
        stack.Push(c.contents.data(), c.contents.size());
        try {
            c.pop(stack);
            ADD_FAILURE() << "no throw";
        } catch (const dio::BadStackException_t& e) {
            EXPECT_STREQ(e.SourceFile(), "src/dio/DIO_Stack.cpp");
            EXPECT_EQ(e.SourceLine(), c.line);
            // The message is the same text Dump gives for the size the failed read asked for.
            EXPECT_EQ(e.message, stack.Dump(c.requested));
        }
        // Whatever the case, the stack holds exactly the bytes it had before the failed pop.
        EXPECT_EQ(Contents(stack), c.contents);
    }
}

// Pushing "ab\0cd" leaves a zero, d, c, the embedded zero, b and a from bottom to top. The pop
// reads a and b, stops at the embedded zero, and leaves three bytes.
TEST(StackTest, EmbeddedNulEndsTheStringAndLeavesTheRest) {
    Stack_t stack(false);
    stack.Push(std::string("ab\0cd", 5));
    std::string text;
    stack.Pop(text);
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(stack.Size(), 3u);
}

}  // namespace
