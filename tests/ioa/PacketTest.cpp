/*
 * Tests for the ioa packet classes, each decoded from a frame that MakeFrame builds with a given
 * ID and data, and encoded back with ToFrame. The tests pin the byte layouts: little-endian
 * numbers, NUL-ended texts, three-byte protocol records and a 16-bit request mask. They also pin
 * which decoders append to what an object already holds and which replace it. For each short or
 * wrong-ID frame they pin the error raised: iol::BadFrame_t or glo::OutOfRange_t for missing data,
 * and glo::Assert_t for an ID that is not the packet's own. Many tests compare the number a throw
 * site passes with its error, so changing that number fails them.
 */
#include <gtest/gtest.h>

#include "FrameHelpers.h"
#include "glo/GLO_Exception.h"
#include "ioa/IOA_DataRqst.h"
#include "ioa/IOA_Exception.h"
#include "ioa/IOA_NmeaSentence.h"
#include "ioa/IOA_Packet.h"
#include "ioa/IOA_ProductData.h"
#include "ioa/IOA_Protocols.h"
#include "ioa/IOA_UnitAVDInfo.h"
#include "ioa/IOA_UnitName.h"
#include "iol/IOL_Exception.h"

namespace {

using ioatest::Bytes;
using ioatest::Concat;
using ioatest::MakeFrame;
using ioatest::TextBytes;

// Parses a record list such as "L001 A010" as test setup. A text the parser rejects fails the
// calling test through EXPECT_TRUE, and the list is returned as it stood.
ioa::ProtocolRecords_t Records(const char* text) {
    ioa::ProtocolRecords_t records;
    EXPECT_TRUE(ioa::ParseProtocolRecords(text, records)) << text;
    return records;
}

// --- product data -------------------------------------------------------

TEST(ProductData, DecodesTheExampleUnit) {
    // The numbers come first, little-endian: 0x4D,0x00 gives product ID 77 and 0x5E,0x01 gives
    // 0x015E = 350. Then each text is followed by its NUL.
    const Bytes data = Concat({{0x4D, 0x00, 0x5E, 0x01},
                               TextBytes("Example Unit Software Version 3.50"),
                               {0},
                               TextBytes("X"),
                               {0}});
    ioa::ProductData_t product;
    product.FromFrame(MakeFrame(255, data));
    EXPECT_EQ(product.productId, 77);
    EXPECT_EQ(product.softwareVersion, 350);
    EXPECT_EQ(product.strings,
              (std::vector<std::string>{"Example Unit Software Version 3.50", "X"}));
    EXPECT_EQ(product.GetDescription(), "Example Unit");
}

TEST(ProductData, TooShortForItsNumbersIsABadFrame) {
    // Four bytes of numbers are needed, so zero, one and three bytes each fail as a bad frame.
    for (const Bytes& data : {Bytes{}, Bytes{0x4D}, Bytes{0x4D, 0x00, 0x5E}}) {
        ioa::ProductData_t product;
        try {
            product.FromFrame(MakeFrame(255, data));
            ADD_FAILURE() << data.size() << " bytes decoded";
        } catch (const iol::BadFrame_t& e) {
            EXPECT_EQ(e.SourceLine(), 102);
            // The error's message is the frame dump, which holds the ID line, so the ID shows up
            // in what().
            EXPECT_NE(std::string(e.what()).find("ID: 255"), std::string::npos);
        }
    }
}

TEST(ProductData, DropsALastTextWithoutItsNul) {
    // 0xFF,0xFF read as a signed 16-bit version gives -1. "Tw" has no NUL after it and is not
    // kept.
    const Bytes data = Concat({{0x01, 0x00, 0xFF, 0xFF}, TextBytes("One"), {0}, TextBytes("Tw")});
    ioa::ProductData_t product;
    product.FromFrame(MakeFrame(255, data));
    EXPECT_EQ(product.softwareVersion, -1);
    EXPECT_EQ(product.strings, std::vector<std::string>{"One"});
}

TEST(ProductData, NumbersOnlyGiveNoTextsAndAnEmptyDescription) {
    ioa::ProductData_t product;
    product.FromFrame(MakeFrame(255, {0x07, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(product.strings.empty());
    EXPECT_EQ(product.GetDescription(), "");
}

// A reused object keeps its texts and gets the new ones after them; the
// numbers are replaced.
TEST(ProductData, AppendsTextsToWhatItHolds) {
    ioa::ProductData_t product;
    product.FromFrame(MakeFrame(255, Concat({{0x01, 0x00, 0x02, 0x00}, TextBytes("First"), {0}})));
    product.FromFrame(MakeFrame(
        255,
        Concat({{0x03, 0x00, 0x04, 0x00}, TextBytes("Second"), {0}, TextBytes("Third"), {0}})));
    EXPECT_EQ(product.productId, 3);
    EXPECT_EQ(product.softwareVersion, 4);
    EXPECT_EQ(product.strings, (std::vector<std::string>{"First", "Second", "Third"}));
    EXPECT_EQ(product.GetDescription(), "First");

    // A frame without texts appends nothing, so the three texts already held stay.
    product.FromFrame(MakeFrame(255, {0x05, 0x00, 0x06, 0x00}));  // no texts: none lost
    EXPECT_EQ(product.strings.size(), 3u);
}

TEST(ProductData, WrongIdFailsTheCheck) {
    ioa::ProductData_t product;
    // ID 253 belongs to the protocol array. ProductData_t raises glo::Assert_t for it, not a bad
    // frame.
    EXPECT_THROW(product.FromFrame(MakeFrame(253, {0, 0, 0, 0})), glo::Assert_t);
}

TEST(ProductData, EncodesWhatItDecodes) {
    ioa::ProductData_t product;
    // 0x1234 is written low byte first as 34 12, and -2 as a 16-bit two's complement is FE FF.
    // Each text, the empty one too, gets a NUL after it.
    product.productId = 0x1234;
    product.softwareVersion = -2;
    product.strings = {"A", ""};
    const iol::Frame_t frame = product.ToFrame();
    EXPECT_EQ(frame.GetId(), 255);
    EXPECT_EQ(frame.GetData(), (Bytes{0x34, 0x12, 0xFE, 0xFF, 'A', 0, 0}));
    ioa::ProductData_t back;
    back.FromFrame(frame);
    EXPECT_EQ(back.strings, product.strings);
}

TEST(ProductData, DescriptionIsCutBeforeTheSoftwareWord) {
    const struct {
        const char* first;
        const char* description;
    } cases[] = {
        {"Example Unit Software Version 3.50", "Example Unit"},
        {"Unit software", "Unit"},
        {"Unit", "Unit"},
        {" Software first", ""},
        {"Unit Softwares", "Unit"},
        {"A software B Software", "A software B"},  // " Software" is looked for first
        {"", ""},
    };
    // Only the first text is searched. The second one is there to show it plays no part.
    for (const auto& c : cases) {
        ioa::ProductData_t product;
        product.strings = {c.first, "second"};
        EXPECT_EQ(product.GetDescription(), c.description) << c.first;
    }
}

// --- protocol array -----------------------------------------------------

TEST(Protocols, DecodesRecordsAndIgnoresABrokenLastOne) {
    const struct {
        Bytes data;
        const char* records;
    } cases[] = {
        {{'L', 0x01, 0x00, 'A', 0x0A, 0x00, 'D'}, "L001 A010"},
        {{'L', 0x01, 0x00, 'A', 0x0A}, "L001"},
        {{}, ""},
        {{'A', 0xF2, 0x03}, "A1010"},
        {{'D', 0xFF, 0xFF}, "D65535"},
    };
    // Each record is a tag byte and a little-endian 16-bit number, so 0xF2,0x03 gives 1010. A
    // trailing record shorter than three bytes is dropped without error. Numbers format with at
    // least three digits, as in A010.
    for (const auto& c : cases) {
        ioa::Protocols_t protocols;
        protocols.FromFrame(MakeFrame(253, c.data));
        EXPECT_EQ(ioa::FormatProtocolRecords(protocols.records), c.records);
    }
}

TEST(Protocols, AppendsToWhatItHolds) {
    ioa::Protocols_t protocols;
    // FromFrame appends, so the record already held stays first.
    protocols.records = Records("P000");
    protocols.FromFrame(MakeFrame(253, {'A', 0x0A, 0x00}));
    EXPECT_EQ(ioa::FormatProtocolRecords(protocols.records), "P000 A010");
}

TEST(Protocols, EncodesThreeBytesPerRecord) {
    ioa::Protocols_t protocols;
    protocols.records = Records("L001 A1010");
    EXPECT_EQ(protocols.ToFrame().GetData(), (Bytes{'L', 0x01, 0x00, 'A', 0xF2, 0x03}));
}

TEST(Protocols, SupportsWithoutDataTypes) {
    const struct {
        const char* list;
        ioa::ProtocolRecord_t protocol;
        bool supported;
    } cases[] = {
        {"L001 A010 A601", {'A', 601}, true},
        {"L001 A010", {'A', 601}, false},
        {"L001 D601", {'A', 601}, false},  // the tag counts
        {"A601", {'A', 601}, true},
        {"", {'A', 601}, false},
        {"L001 A010 A1010", {'A', 1010}, true},
        {"L001 A010 A101", {'A', 1010}, false},
    };
    for (const auto& c : cases) {
        ioa::Protocols_t protocols;
        protocols.records = Records(c.list);
        // Tag and number must both match: D601 is not A601, and A101 is not A1010.
        EXPECT_EQ(protocols.Supports(c.protocol), c.supported) << c.list;
    }
}

TEST(Protocols, SupportsChecksTheDataTypesThatFollow) {
    ioa::Protocols_t protocols;
    // Each data-type set must hold the number of the D record in its place after the protocol, in
    // order. For A200, {{201},{103}} checks D201 and then D103. A100 with {100} fails because the
    // D record after it is D103.
    protocols.records = Records("L001 A100 D103 A200 D201 D103 A500");
    EXPECT_TRUE(protocols.Supports({'A', 100}, {{100, 103}}));
    EXPECT_FALSE(protocols.Supports({'A', 100}, {{100}}));
    EXPECT_TRUE(protocols.Supports({'A', 200}, {{201}, {103}}));
    EXPECT_FALSE(protocols.Supports({'A', 200}, {{201}, {100}}));
    EXPECT_FALSE(protocols.Supports({'A', 300}, {{1}}));  // absent: no question of data types
}

TEST(Protocols, TooFewDataTypesAfterTheProtocolThrow) {
    ioa::Protocols_t protocols;
    // With more sets than D records after the protocol, Supports throws ioa::Exception_t with an
    // empty message. This happens whether the next record is another protocol or there is none.
    protocols.records = Records("A100 D103 A200 A500 A600");
    const struct {
        ioa::ProtocolRecord_t protocol;
        std::vector<ioa::DataTypeSet_t> sets;
    } cases[] = {
        {{'A', 100}, {{103}, {1}}},  // the record after D103 is A200
        {{'A', 200}, {{1}}},         // followed by another protocol
        {{'A', 600}, {{1}}},         // the last record
    };
    for (const auto& c : cases) {
        try {
            protocols.Supports(c.protocol, c.sets);
            ADD_FAILURE() << c.protocol.number;
        } catch (const ioa::Exception_t& e) {
            EXPECT_EQ(e.SourceLine(), 164);
            EXPECT_STREQ(e.what(), "");
        }
    }
}

TEST(ProtocolRecords, ParseRejectsWhatIsNotARecordList) {
    // Each text fails: a tag with no number, trailing junk, a number with no tag, a two-letter
    // tag, and numbers past 65535. The list passed in keeps its one record, so a failed parse
    // changes nothing.
    for (const char* text : {"A", "A 1x", "1", "AB12", "A65536", "A99999999999999999999"}) {
        ioa::ProtocolRecords_t records = Records("L001");
        EXPECT_FALSE(ioa::ParseProtocolRecords(text, records)) << text;
        EXPECT_EQ(records.size(), 1u) << text;
    }
    ioa::ProtocolRecords_t records;
    // Whitespace may separate records, and also a tag from its number.
    EXPECT_TRUE(ioa::ParseProtocolRecords("  A 10\tD65535\n", records));
    EXPECT_EQ(ioa::FormatProtocolRecords(records), "A010 D65535");
}

// --- requests -----------------------------------------------------------

TEST(DataRqst, EncodesTheSetAsAMask) {
    // An empty set encodes as two zero bytes. Bits count from the low byte, so 0 and 3 give 0x09,
    // and 15 gives 0x80 in the second byte. Numbers outside 0 to 15 fail the check.
    ioa::DataRqst_t request;
    EXPECT_EQ(request.ToFrame().GetData(), (Bytes{0x00, 0x00}));
    request.Insert(0);
    request.Insert(3);
    const iol::Frame_t frame = request.ToFrame();
    EXPECT_EQ(frame.GetId(), 28);
    EXPECT_EQ(frame.GetData(), (Bytes{0x09, 0x00}));
    request.Insert(15);
    EXPECT_EQ(request.ToFrame().GetData(), (Bytes{0x09, 0x80}));
    EXPECT_THROW(request.Insert(16), glo::Assert_t);
    EXPECT_THROW(request.Insert(-1), glo::Assert_t);
}

TEST(DataRqst, DecodesBitsZeroToTwelve) {
    ioa::DataRqst_t request;
    // All sixteen bits set decode only to the numbers 0 through 12.
    request.FromFrame(MakeFrame(28, {0xFF, 0xFF}));
    EXPECT_EQ(request.GetNumbers(),
              (std::set<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    ioa::DataRqst_t other;
    // 15 was inserted before decoding and is still there, so FromFrame adds to the set. 0xE0 sets
    // bits 13 to 15, which do not decode, and 0x02 adds 1.
    other.Insert(15);
    other.FromFrame(MakeFrame(28, {0x02, 0xE0}));
    EXPECT_EQ(other.GetNumbers(), (std::set<std::int32_t>{1, 15}));
}

TEST(DataRqst, ShortDataIsABadFrame) {
    ioa::DataRqst_t request;
    // One byte is too short for the 16-bit mask. ID 29 fails the ID check even with two bytes of
    // data.
    EXPECT_THROW(request.FromFrame(MakeFrame(28, {0x01})), iol::BadFrame_t);
    EXPECT_THROW(request.FromFrame(MakeFrame(29, {0x01, 0x00})), glo::Assert_t);
}

TEST(NmeaSwitch, IsOneByte) {
    const iol::Frame_t on = ioa::NmeaSwitch_t(1).ToFrame();
    EXPECT_EQ(on.GetId(), 181);
    EXPECT_EQ(on.GetData(), Bytes{0x01});
    EXPECT_EQ(ioa::NmeaSwitch_t(0).ToFrame().GetData(), Bytes{0x00});
    ioa::NmeaSwitch_t decoded;
    // A second byte after the switch value is ignored.
    decoded.FromFrame(MakeFrame(181, {0x01, 0x99}));
    EXPECT_EQ(decoded.value, 1);
}

TEST(NmeaSwitch, EmptyFrameIsABadFrame) {
    ioa::NmeaSwitch_t packet;
    try {
        packet.FromFrame(MakeFrame(181, {}));
        ADD_FAILURE();
    } catch (const iol::BadFrame_t& e) {
        EXPECT_EQ(e.SourceLine(), 87);
    }
    EXPECT_THROW(packet.FromFrame(MakeFrame(180, {1})), glo::Assert_t);
}

// --- sentences, names, unit information ---------------------------------

TEST(NmeaSentence, TakesTheTextUpToTheFirstNul) {
    const struct {
        Bytes data;
        std::string sentence;
    } cases[] = {
        {Concat({TextBytes("$GPGGA,1*00"), {0}}), "$GPGGA,1*00"},
        {Concat({TextBytes("$GPGGA,1*00\r\n"), {0}}), "$GPGGA,1*00\r\n"},
        {{'A', 'B', 0, 'C', 'D'}, "AB"},
        {{'A', 'B', 'C'}, "ABC"},
        {{}, ""},
        {{0}, ""},
        {{0xC3, 0xA9, 0x7F, 0x01}, "\xC3\xA9\x7F\x01"},
    };
    // The text ends at the first NUL or at the end of the data, whichever comes first. Bytes above
    // 0x7F pass through unchanged.
    for (const auto& c : cases) {
        ioa::NmeaSentence_t packet;
        packet.FromFrame(MakeFrame(180, c.data));
        EXPECT_EQ(packet.GetSentence(), c.sentence);
    }
}

TEST(NmeaSentence, ReplacesTheSentenceAndEncodesWithANul) {
    ioa::NmeaSentence_t packet;
    packet.FromFrame(MakeFrame(180, TextBytes("LONGER")));
    // The shorter sentence replaces the longer one and leaves no tail behind.
    packet.FromFrame(MakeFrame(180, TextBytes("AB")));
    EXPECT_EQ(packet.GetSentence(), "AB");
    EXPECT_EQ(packet.ToFrame().GetData(), (Bytes{'A', 'B', 0}));
    EXPECT_THROW(packet.FromFrame(MakeFrame(181, {})), glo::Assert_t);
}

TEST(UnitName, NeedsItsNul) {
    ioa::UnitNamePacket_t packet;
    // Bytes after the NUL are ignored. An empty frame or a text with no NUL is a bad frame.
    packet.FromFrame(MakeFrame(525, Concat({TextBytes("Hiker"), {0}, TextBytes("junk")})));
    EXPECT_EQ(packet.name, "Hiker");
    packet.FromFrame(MakeFrame(525, {0}));
    EXPECT_EQ(packet.name, "");
    for (const Bytes& data : {Bytes{}, TextBytes("Hiker")}) {
        try {
            packet.FromFrame(MakeFrame(525, data));
            ADD_FAILURE();
        } catch (const iol::BadFrame_t& e) {
            EXPECT_EQ(e.SourceLine(), 88);
        }
    }
    packet.name = "Trail";
    EXPECT_EQ(packet.ToFrame().GetData(), Concat({TextBytes("Trail"), {0}}));
}

TEST(UnitAVDInfo, RoundTripsTwentyBytes) {
    // Three four-byte little-endian numbers, a seven-byte block and a final byte make 4+4+4+7+1 =
    // 20. That is why 0x01020304 starts the data with 0x04.
    const ioa::UnitAVDInfo_t info(0x01020304, 5, 0xFFFFFFFF, {1, 2, 3, 4, 5, 6, 0xFF}, 0xAB);
    const iol::Frame_t frame = info.ToFrame();
    EXPECT_EQ(frame.GetId(), 38);
    ASSERT_EQ(frame.Size(), 20u);
    EXPECT_EQ(frame.GetData()[0], 0x04);
    ioa::UnitAVDInfo_t back;
    back.FromFrame(frame);
    EXPECT_EQ(back.value1, info.value1);
    EXPECT_EQ(back.value2, info.value2);
    EXPECT_EQ(back.value3, info.value3);
    EXPECT_EQ(back.block, info.block);
    EXPECT_EQ(back.finalByte, info.finalByte);
}

TEST(UnitAVDInfo, ShortDataFailsWhereItEnds) {
    // Cutting the 20 bytes shows where each read fails. Within the first 12 bytes of numbers (0 or
    // 11 kept) it is a bad frame. From 12 to 18 bytes the seven-byte block is short and raises
    // glo::OutOfRange_t. At 19 only the final byte is missing, again a bad frame.
    const Bytes full = ioa::UnitAVDInfo_t(1, 2, 3, Bytes(7, 9), 4).ToFrame().GetData();
    const struct {
        std::size_t size;
        unsigned line;
        bool outOfRange;
    } cases[] = {
        {0, 134, false}, {11, 134, false}, {12, 140, true}, {18, 140, true}, {19, 154, false}};
    for (const auto& c : cases) {
        ioa::UnitAVDInfo_t packet;
        const Bytes data(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.size));
        try {
            packet.FromFrame(MakeFrame(38, data));
            ADD_FAILURE() << c.size;
        } catch (const glo::OutOfRange_t& e) {
            EXPECT_TRUE(c.outOfRange) << c.size;
            EXPECT_EQ(e.SourceLine(), c.line);
        } catch (const iol::BadFrame_t& e) {
            EXPECT_FALSE(c.outOfRange) << c.size;
            EXPECT_EQ(e.SourceLine(), c.line);
        }
    }
}

TEST(UnitAVDInfo, ConstructorChecksBlockAndFinalByte) {
    // A six-byte block is too short, and 256 does not fit the final byte. Both fail the
    // constructor's check.
    EXPECT_THROW(ioa::UnitAVDInfo_t(1, 2, 3, Bytes(6), 0), glo::Assert_t);
    EXPECT_THROW(ioa::UnitAVDInfo_t(1, 2, 3, Bytes(7), 256), glo::Assert_t);
}

}  // namespace
