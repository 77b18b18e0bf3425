/*
 * Checks how component lists are read from binary record archives and from text .model lines,
 * partly by calling the parsers directly and partly through engine commands that look for files
 * under libRoot. The binary tests build their input in memory with Archive, whose calls append
 * bytes in the order written, then cut or alter it to reach one particular error. The command
 * tests first write lt/cmp/standard.* or user.* into a temporary folder, with the kind as
 * extension. In the cache test the order of writes, time stamps and calls matters, because each
 * answer depends on what the previous call left cached.
 */
#include <cstring>
#include <sys/stat.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "ostrel_app_engine/cmpdb.hpp"
#include "ostrel_app_engine/engine.hpp"

using namespace ostrel_app_engine;
using app_engine_test::ok;
using app_engine_test::TempDir;
using app_engine_test::write_file;
namespace fs = std::filesystem;

namespace {

// Writer of the binary record archive, little-endian.
struct Archive {
    std::string bytes;
    Archive& u16(std::uint16_t v) {
        bytes += static_cast<char>(v & 0xFF);
        bytes += static_cast<char>(v >> 8);
        return *this;
    }
    // Lowest byte first whatever the host's byte order: 0x01020304 is appended as 04 03 02 01.
    Archive& u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
        return *this;
    }
    Archive& f32(float f) {
        std::uint32_t v;
        // Copying the bits gives the float's stored pattern; a cast would convert the value,
        // turning 0.25f into 0.
        std::memcpy(&v, &f, 4);
        return u32(v);
    }
    Archive& str(std::string_view s) {
        // The length takes one byte, so a string must stay under 256 characters or the count wraps
        // and the reader loses its place. An empty string is a single zero byte.
        bytes += static_cast<char>(s.size());
        bytes += s;
        return *this;
    }
    Archive& new_class(std::string_view name) {
        // 0xFFFF announces a class not met before in the archive. A 16-bit 1 and a 16-bit name
        // length follow, then the name without a terminator.
        u16(0xFFFF).u16(1).u16(static_cast<std::uint16_t>(name.size()));
        bytes += name;
        return *this;
    }
};


std::string err(std::string_view cmd, Json args) {
    auto r = call(cmd, std::move(args));
    // The streamed text is evaluated only when the expectation fails, which is when r holds a
    // value, so r->dump() is not reached on an error result.
    EXPECT_FALSE(r) << cmd << " succeeded: " << r->dump();
    return r ? "" : r.error().message();
}

// A resistor archive: a first record of its own class, then a second one
// that refers to that class.
Archive resistors(std::uint16_t count) {
    Archive a;
    // The count is just the number in the header: two records follow whatever it says. Tests use
    // this to claim fewer records than are present (1) or more (3).
    a.u16(count);
    a.new_class("CResistorRec").str("\"Vishay\"").str("").f32(4700).f32(0.25f).f32(0.01f);
    // The high bit marks a reference to a class already introduced, and the low bits number it
    // from 1, so 0x8001 means CResistorRec.
    a.u16(0x8001).str("Yageo").str("RC0603").f32(10).f32(0.1f).f32(0.05f);
    return a;
}

void set_mtime(const fs::path& p, long sec) {
    // Whole seconds for both access and modification time, so two calls with the same value give
    // files with identical time stamps.
    struct timeval tv[2] = {{sec, 0}, {sec, 0}};
    ::utimes(p.c_str(), tv);
}

}  // namespace

TEST(ComponentDb, BinaryResistors) {
    TempDir dir;
    write_file(dir / "lt/cmp/standard.res", resistors(2).bytes);
    Json parts = ok("component_db", {{"libRoot", (dir / "lt").string()}, {"kind", "res"}});
    ASSERT_EQ(parts.size(), 2u);
    // The first record has an empty part number, so its name is made from the resistance: 4700
    // becomes 4.7K. The quotes stored around the maker's name are dropped.
    EXPECT_EQ(parts[0]["name"], "4.7K");
    EXPECT_EQ(parts[0]["mfg"], "Vishay");
    // The tolerance is stored as a fraction and reported in percent, 0.01 becoming 1. The float
    // nearest 0.01 is slightly off, so this exact comparison also needs the result to be rounded.
    EXPECT_EQ(parts[0]["values"], Json::parse(R"({"power":0.25,"r":4700,"tol":1})"));
    EXPECT_EQ(parts[0]["model"], nullptr);
    EXPECT_EQ(parts[0]["user"], false);
    EXPECT_EQ(parts[1]["name"], "RC0603");
    EXPECT_EQ(parts[1]["values"]["tol"], 5);
}

TEST(ComponentDb, DamagedArchives) {
    Archive cut_second = resistors(3);
    // Three bytes less cuts into the last float of the second record. Damage after the first good
    // record ends the list instead of failing the parse, so one part is left.
    cut_second.bytes.resize(cut_second.bytes.size() - 3);
    auto parts = cmpdb::parse_binary(cut_second.bytes, false);
    ASSERT_TRUE(parts) << parts.error().message();
    EXPECT_EQ(parts->size(), 1u);

    // A count far beyond what the file holds reserves nothing for it.
    Archive huge;
    // A 16-bit count of 0xFFFF says that the real count follows in 32 bits, here 4294967295.
    huge.u16(0xFFFF).u32(0xFFFFFFFFu);
    // Dropping the two count bytes leaves both records the helper wrote, hence two parts although
    // it was called with 1.
    huge.bytes += resistors(1).bytes.substr(2);
    parts = cmpdb::parse_binary(huge.bytes, false);
    ASSERT_TRUE(parts) << parts.error().message();
    EXPECT_EQ(parts->size(), 2u);

    Archive cut_first = resistors(1);
    // Count (2), class header (6), class name (12), the quoted name with its length (9) and the
    // empty string (1) make 30 bytes, so the cut falls just before the first float.
    cut_first.bytes.resize(30);
    Archive reference;
    // A tag that is neither 0xFFFF nor has its high bit set names no class. It sits right after
    // the count, which is why the error says byte 2.
    reference.u16(1).u16(0x0002);
    Archive odd_class;
    odd_class.u16(1).new_class("CBeadRec");
    struct Case {
        std::string bytes;
        std::string error;
    } cases[] = {
        {"\x01", "truncated count"},
        {std::string("\xFF\xFF\x01", 3), "truncated count"},
        {cut_first.bytes, "truncated record"},
        {reference.bytes, "bad record tag 0x0002 at byte 2"},
        {odd_class.bytes, "unknown record class \"CBeadRec\""},
        {std::string("\x01\x00\xFF\xFF\x01\x00\x20", 7), "truncated class header"},
    };
    // The cases written as std::string with a length need it where they contain zero bytes, at
    // which a plain literal would end. The last one stops after one byte of the two-byte name
    // length.
    for (const Case& c : cases) {
        auto r = cmpdb::parse_binary(c.bytes, false);
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error().message(), c.error);
    }
    // An empty input is an empty list, not a truncated count.
    EXPECT_TRUE(cmpdb::parse_binary("", false)->empty());
}

TEST(ComponentDb, ErrorsNameTheFile) {
    TempDir dir;
    Archive cut_first = resistors(1);
    cut_first.bytes.resize(30);
    write_file(dir / "lt/cmp/standard.res", cut_first.bytes);
    EXPECT_EQ(err("component_db", {{"libRoot", (dir / "lt").string()}, {"kind", "res"}}),
              (dir / "lt/cmp/standard.res").string() + ": truncated record");
    // Kinds are matched with their case: "cap" is known, "CAP" is refused.
    EXPECT_EQ(err("component_db", {{"libRoot", (dir / "lt").string()}, {"kind", "CAP"}}),
              "unknown component database kind \"CAP\"");
    // A folder that does not exist gives an empty list rather than an error.
    EXPECT_EQ(ok("component_db", {{"libRoot", (dir / "nothing").string()}, {"kind", "cap"}}), Json::array());
}

TEST(ComponentDb, Capacitors) {
    Archive a;
    a.u16(1).new_class("CCapacitorRec").str("Murata").str("GRM1").str("X7R").f32(4.7e-6f).f32(25).f32(0).f32(0.01f).f32(9).f32(1e-9f).f32(9);
    auto parts = cmpdb::parse_binary(a.bytes, true);
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->size(), 1u);
    const cmpdb::Part& p = (*parts)[0];
    EXPECT_EQ(p.category, "X7R");
    // The third float written is 0, and a zero rating is left out of the map instead of being
    // stored as 0.
    EXPECT_EQ(p.values.count("irms"), 0u);
    // 4.7e-6f widened to double differs from the literal 4.7e-6, so equality holds only if the
    // parser rounds away the float's excess digits.
    EXPECT_EQ(p.values.at("c"), 4.7e-6);
    EXPECT_EQ(p.values.at("lser"), 1e-9);
    EXPECT_TRUE(p.user);
}

TEST(ComponentDb, TextModels) {
    const char* text =
        "* transistors\n"
        ".model 2N3904 NPN(IS=1E-14 VCEO=40 Icrating=200m mfg=Big_Parts_Co type=Schottky)\n"
        "*.model skipped NPN\n"
        ".MODEL M1 VDMOS(Rg=3 pchan)\n"
        "* a comment between\n"
        "+ vds=60 ; the rest is a comment\n"
        ".model M2 VDMOS pchan=yes\n"
        ".model M3 VDMOS pchan=0\n"
        ".model M4 VDMOS pchan nchan\n"
        ".modelX Z NPN\n"
        ".model\n"
        ".model J1 ako: 2N3904 PJF\n";
    auto parts = cmpdb::parse_text(text, false, {});
    // The six are 2N3904, M1 to M4 and J1. The commented-out line, .modelX and the bare .model
    // yield nothing.
    ASSERT_EQ(parts.size(), 6u);
    EXPECT_EQ(parts[0].mfg, "Big Parts Co");
    EXPECT_EQ(parts[0].category, "schottky");
    EXPECT_EQ(parts[0].polarity, "N");
    // The whole map is compared, so IS must not appear in it. Icrating=200m is stored as ic, with
    // the suffix applied: 0.2.
    EXPECT_EQ(parts[0].values, (std::map<std::string, double>{{"ic", 0.2}, {"vceo", 40}}));
    EXPECT_EQ(parts[1].name, "M1");
    EXPECT_EQ(parts[1].values.at("vds"), 60);
    // The continuation is joined with one space across the comment line in between, and the text
    // from the semicolon on is dropped.
    EXPECT_EQ(parts[1].model, ".MODEL M1 VDMOS(Rg=3 pchan) vds=60");
    // pchan counts as a bare word or with =yes, but =0 turns it off, and nchan after pchan gives
    // N. J1 takes P from its own PJF type, not from the N-type model it builds on.
    const char* polarity[] = {"N", "P", "P", "N", "N", "P"};
    for (std::size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(parts[i].polarity, polarity[i]) << parts[i].name;
    EXPECT_EQ(parts[5].name, "J1");
    EXPECT_EQ(parts[5].mfg, "Big Parts Co");
}

// A user model builds on the standard file's: a change to the standard
// file shows in the user parts though the user file is unchanged.
TEST(ComponentDb, UserModelsAndTheCache) {
    TempDir dir;
    fs::path cmp = dir / "lt/cmp";
    write_file(cmp / "standard.bjt", ".model 2N3904 NPN(VCEO=40 type=general mfg=Philips)\n");
    write_file(cmp / "user.bjt", ".model Q1 ako:2N3904 NPN mfg=Acme\n");
    Json args = {{"libRoot", (dir / "lt").string()}, {"kind", "bjt"}};
    Json parts = ok("component_db", args);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[1]["name"], "Q1");
    EXPECT_EQ(parts[1]["mfg"], "Acme");
    EXPECT_EQ(parts[1]["category"], "general");
    EXPECT_EQ(parts[1]["values"]["vceo"], 40);
    EXPECT_EQ(parts[1]["user"], true);
    EXPECT_EQ(parts[1]["polarity"], "N");
    EXPECT_EQ(parts[1]["model"], ".model Q1 ako:2N3904 NPN mfg=Acme");

    write_file(cmp / "standard.bjt", ".model 2N3904 NPN(VCEO=60 type=general mfg=Philips)\n");
    // The new text is exactly as long as the old one, so the size cannot reveal the change; the
    // different modification time does.
    set_mtime(cmp / "standard.bjt", 1000);
    parts = ok("component_db", args);
    // The second part comes from the untouched user file, so its 60 shows that it was built again
    // on the new base.
    EXPECT_EQ(parts[0]["values"]["vceo"], 60);
    EXPECT_EQ(parts[1]["values"]["vceo"], 60);

    // Same size and time: the cached list stands.
    write_file(cmp / "standard.bjt", ".model 2N3904 NPN(VCEO=70 type=general mfg=Philips)\n");
    // Puts the time back to the value seen at the last read. Without it the fresh write time would
    // cause another read, and the answer would be 70.
    set_mtime(cmp / "standard.bjt", 1000);
    EXPECT_EQ(ok("component_db", args)[0]["values"]["vceo"], 60);
}

TEST(ComponentDb, PartsPicksTheFolder) {
    TempDir dir;
    write_file(dir / "lt/cmp/standard.res", resistors(1).bytes);
    // The spaces around the path are trimmed, and the root in the answer is the trimmed form.
    Json r = ok("component_parts", {{"libRoot", " " + (dir / "lt").string() + " "}, {"kind", "res"}});
    EXPECT_EQ(r["source"], "ltspice");
    EXPECT_EQ(r["root"], (dir / "lt").string());
    EXPECT_EQ(r["parts"].size(), 1u);
    // With the stamps of the files it was read from, a missing one's none:
    // the page keeps what it built from the answer while they hold.
    const std::string standard = (dir / "lt/cmp/standard.res").string(), user = (dir / "lt/cmp/user.res").string();
    EXPECT_EQ(r["files"], (Json::array({Json{{"path", standard}, {"stamp", stamp_json(*ostrel::fs::file_stamp(standard))}},
                                        Json{{"path", user}, {"stamp", nullptr}}})));
    // Without an LTspice folder the program's own library is read when it
    // has a cmp folder, otherwise nothing.
    r = ok("component_parts", {{"libRoot", "   "}, {"kind", "res"}});
    // Which branch runs depends on the library folder found where the test runs, so both answers
    // are accepted.
    if (r["source"] == "none") {
        EXPECT_EQ(r["root"], nullptr);
        EXPECT_EQ(r["parts"], Json::array());
    } else {
        EXPECT_EQ(r["source"], "starter");
    }
}
