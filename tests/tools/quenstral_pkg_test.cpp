// quenstral-pkg run as a process: build, inspect, pack and unpack, attach, extract, errors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "bytes/little_endian.h"
#include "package/image_header.h"
#include "package/record_reader.h"
#include "tests/tools/pkg_tool_fixture.h"

namespace {

using namespace qx::test;
using nlohmann::json;

// A manifest using every data source, a nested group and both end-marker choices.
json SampleManifest() {
    // Versions come as text and as a plain number: 18220032 is 0x01160400, the word for 1.22.04.
    // Rc and inner give no type and come out as 272, the type Rx states. Rx asks for an end marker
    // of its own, while Rc and inner do not.
    return json::parse(R"({
      "endMarker": true,
      "items": [
        {"name": "Rc", "version": "1.20.05", "items": [
          {"name": "img", "description": "from file", "type": 4, "version": 0,
           "data": {"file": "data/abc.bin"}}]},
        {"name": "Rx", "type": 272, "version": 18220032, "endMarker": true, "items": [
          {"name": "boot", "type": 1, "version": "1.00.03",
           "data": {"generate": {"size": 40, "seed": 9, "version": "1.00.02"}}},
          {"name": "inner", "items": []}]}
      ]})");
}

// The same record list built in code.
Bytes SampleList() {
    // Holds the Rc group alone, without Rx or an end marker: 45 bytes. In 0x01140500 the top three
    // bytes are major, minor and build, 1, 0x14 = 20 and 5, so it equals the manifest's "1.20.05".
    return Concat({Group("Rc", 0x01140500, Record(4, 0, "img", "from file", Text("abc")))});
}

TEST_F(PkgToolTest, BuildWritesTheRecordListTheManifestDescribes) {
    dir_.Write("data/abc.bin", Text("abc"));
    std::string manifest = WriteJson("m.json", SampleManifest());
    ASSERT_EQ(Pkg({"build", manifest, "-o", Path("out.pkg")}).exitCode, 0);
    Bytes file = ReadFile(Path("out.pkg"));
    FirmwarePackage package;
    ASSERT_EQ(package.LoadFile(Path("out.pkg").c_str()), LoadStatus::kLoaded);
    // Each line gives depth, type, version word in decimal, name|description and data length. Rx's
    // 81 bytes are boot's record of 58, inner's of 19 and the end marker of 4; Rc's 29 are img's
    // record and no marker.
    EXPECT_EQ(Describe(package.GetItem(0)),
              "0 272 18089216 Rc| 29\n1 4 0 img|from file 3\n"
              "0 272 18220032 Rx| 81\n1 1 16777984 boot| 40\n1 272 0 inner| 0\n");
    // The first group is byte for byte what the fixture builds; the list ends in a marker.
    Bytes rc = SampleList();
    // The frame puts eight bytes in front of the record list.
    EXPECT_TRUE(std::equal(rc.begin(), rc.end(), file.begin() + 8));
    // Eight trailer bytes end the file, so the list's closing four-byte marker starts twelve bytes
    // before the end.
    EXPECT_EQ(qx::ReadLe32(file.data() + file.size() - 12), 0u);
    const PackageItem* boot = package.GetItem(1)->GetChild();
    const uint8_t* image = boot->GetData();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image), 4), "QXFW");
    // The image header carries the version given under generate, 1.00.02, and not the item's own
    // 1.00.03.
    EXPECT_EQ(qx::ReadLe32(image + IMAGE_HEADER_VERSION_OFFSET), 0x01000200u);
    EXPECT_EQ(qx::ReadLe32(image + IMAGE_HEADER_TYPE_OFFSET), 1u);
    // The length field counts the whole image, header included, since the data is exactly the 40
    // bytes asked for.
    EXPECT_EQ(qx::ReadLe32(image + IMAGE_HEADER_LENGTH_OFFSET), 40u);
}

TEST_F(PkgToolTest, GeneratedImagesDependOnTheSeedAlone) {
    // The name serves for both the manifest and the package, so builds do not overwrite each
    // other's files.
    auto build = [&](uint64_t seed, const std::string& name) {
        // The extra braces around the item make "items" an array of one object.
        json manifest = {{"items",
                          {{{"name", "x"},
                            {"type", 2},
                            {"data", {{"generate", {{"size", 1000}, {"seed", seed}}}}}}}}};
        // A lone item of type 2 is neither of the two groups build asks for, hence
        // --allow-partial.
        EXPECT_EQ(
            Pkg({"build", WriteJson(name + ".json", manifest), "-o", Path(name), "--allow-partial"})
                .exitCode,
            0);
        return ReadFile(Path(name));
    };
    Bytes a = build(1, "a"), again = build(1, "again"), other = build(2, "other");
    // The second build has other file names and its own process, so equal bytes show that neither
    // has a part in the data.
    EXPECT_EQ(a, again);
    EXPECT_NE(a, other);
}

TEST_F(PkgToolTest, InspectJsonShowsFramingAndTree) {
    dir_.Write("data/abc.bin", Text("abc"));
    std::string manifest = WriteJson("m.json", SampleManifest());
    ASSERT_EQ(Pkg({"build", manifest, "-o", Path("p.pkg")}).exitCode, 0);
    ToolRun run = Pkg({"inspect", "--json", Path("p.pkg")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    json shown = json::parse(run.out);
    EXPECT_EQ(shown["magic"], "PKG0");
    // The frame adds 16 bytes to the payload, eight before it and eight after.
    EXPECT_EQ(shown["payloadLength"], ReadFile(Path("p.pkg")).size() - 16);
    // Nothing is compressed in a plain package, so both lengths agree.
    EXPECT_EQ(shown["plainLength"], shown["payloadLength"]);
    ASSERT_EQ(shown["items"].size(), 2u);
    const json& rc = shown["items"][0];
    EXPECT_EQ(rc["offset"], 0);
    EXPECT_EQ(rc["version"], "1.20.05");
    EXPECT_EQ(rc["versionWord"], 0x01140500);
    const json& img = rc["items"][0];
    // Offsets count from the start of the whole list, also for nested records. Rc's header takes
    // 16 bytes: 12 fixed ones, three for the name and one for the empty description.
    EXPECT_EQ(img["offset"], 16);
    EXPECT_EQ(img["name"], "img");
    EXPECT_EQ(img["description"], "from file");
    EXPECT_EQ(img["dataLength"], 3);
    // A record with data has no "items" key at all, so a reader can tell it from an empty group.
    EXPECT_FALSE(img.contains("items"));
    // The MD5 of the three bytes "abc", a published test value.
    EXPECT_EQ(img["md5"], "900150983cd24fb0d6963f7d28e17f72");
    // Rx follows Rc directly: 16 header bytes plus 29 bytes of data.
    EXPECT_EQ(shown["items"][1]["offset"], 45);
}

TEST_F(PkgToolTest, PackedPackageLoadsToTheSameTreeAndUnpacksToTheSameBytes) {
    dir_.Write("data/abc.bin", Text("abc"));
    std::string manifest = WriteJson("m.json", SampleManifest());
    ASSERT_EQ(Pkg({"build", manifest, "-o", Path("plain.pkg")}).exitCode, 0);
    ASSERT_EQ(Pkg({"pack", Path("plain.pkg"), "-o", Path("packed.pkg")}).exitCode, 0);
    // Packs during the build, to be compared with building first and packing afterwards.
    ASSERT_EQ(Pkg({"build", manifest, "-o", Path("built.pkg"), "--packed"}).exitCode, 0);
    ASSERT_EQ(Pkg({"unpack", Path("packed.pkg"), "-o", Path("again.pkg")}).exitCode, 0);
    FirmwarePackage plain, packed;
    ASSERT_EQ(plain.LoadFile(Path("plain.pkg").c_str()), LoadStatus::kLoaded);
    ASSERT_EQ(packed.LoadFile(Path("packed.pkg").c_str()), LoadStatus::kLoaded);
    EXPECT_EQ(packed.GetFraming().headerMagic, PACKAGE_MAGIC_PACKED);
    EXPECT_EQ(Describe(packed.GetItem(0)), Describe(plain.GetItem(0)));
    // Unpacking must restore the file byte for byte, frame included, and not just an equal tree.
    EXPECT_EQ(ReadFile(Path("again.pkg")), ReadFile(Path("plain.pkg")));
    // Both ways of packing must compress alike; different zlib settings in build and pack would
    // break this even though the trees still matched.
    EXPECT_EQ(ReadFile(Path("built.pkg")), ReadFile(Path("packed.pkg")));
}

TEST_F(PkgToolTest, AttachAppendsThePackageAndKeepsTheHostsModeBits) {
    Bytes host = Text(
        "\x7F"
        "ELF pretend program");
    std::string hostPath = dir_.Write("host", host);
    // An unusual mode, so that an output given default permissions would be noticed.
    chmod(hostPath.c_str(), 0751);
    Bytes package = Frame(PACKAGE_MAGIC_PLAIN, SampleList());
    // The package file may itself be a host: only its package is taken.
    std::string pkgPath = dir_.Write("other-host", Concat({Text("other host"), package}));
    ASSERT_EQ(Pkg({"attach", hostPath, pkgPath, "-o", Path("out")}).exitCode, 0);
    // The package is appended without padding, and "other host" is not carried over.
    EXPECT_EQ(ReadFile(Path("out")), Concat({host, package}));
    struct stat info {};
    ASSERT_EQ(stat(Path("out").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0751u);
}

TEST_F(PkgToolTest, ExtractWritesOneItemsData) {
    std::string pkg = dir_.Write("p.pkg", Frame(PACKAGE_MAGIC_PLAIN, SampleList()));
    // The path names the group and then the item, separated by a slash; the output holds the
    // item's data without its record header.
    ASSERT_EQ(Pkg({"extract", pkg, "Rc/img", "-o", Path("img")}).exitCode, 0);
    EXPECT_EQ(ReadFile(Path("img")), Text("abc"));
    ToolRun missing = Pkg({"extract", pkg, "Rc/none", "-o", Path("none")});
    EXPECT_EQ(missing.exitCode, 1);
    // The message names the group in which the search failed and lists what that group holds.
    EXPECT_NE(missing.err.find("no item \"none\" in \"Rc\" (its items: \"img\")"),
              std::string::npos)
        << missing.err;
    // A failed extract must not leave an empty output file behind.
    EXPECT_FALSE(std::filesystem::exists(Path("none")));
}

// Manifests with one group or none: the utilities refuse such a package, so build does too.
TEST_F(PkgToolTest, BuildRefusesAPackageWithoutBothGroupsUnlessAllowedPartial) {
    // The first case has neither group, and the other two each lack the one named in the message.
    // The receiver group is known by its first image having type 1, as the third message says.
    struct {
        const char* name;
        json items;
        const char* says;
    } cases[] = {
        {"none", json::array({{{"name", "x"}, {"type", 2}}}), "no receiver group"},
        {"rx", json::array({{{"name", "Rx"}, {"items", {{{"name", "boot"}, {"type", 1}}}}}}),
         "no remote-control group"},
        {"rc", json::array({{{"name", "Rc"}, {"items", {{{"name", "img"}, {"type", 4}}}}}}),
         "no receiver group (a top-level item whose first image has type 1),"},
    };
    for (const auto& c : cases) {
        std::string manifest = WriteJson(std::string(c.name) + ".json", {{"items", c.items}});
        std::string out = Path(std::string(c.name) + ".pkg");
        ToolRun refused = Pkg({"build", manifest, "-o", out});
        EXPECT_EQ(refused.exitCode, 1) << c.name;
        EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("pass --allow-partial"), std::string::npos) << refused.err;
        // The refusal comes before an output file exists.
        EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
        // The same manifest passes once the option is given, so the missing group was the only
        // objection.
        EXPECT_EQ(Pkg({"build", manifest, "-o", out, "--allow-partial"}).exitCode, 0) << c.name;
        FirmwarePackage package;
        EXPECT_EQ(package.LoadFile(out.c_str()), LoadStatus::kLoaded) << c.name;
    }
}

TEST_F(PkgToolTest, VersionTextsTakeTheShortFormAsEveryProgramDoes) {
    // A left-out build number counts as 0 and a leading zero changes nothing, so both texts give
    // 0x01020000.
    for (const char* version : {"1.2", "1.02.00"}) {
        json manifest = {{"items", {{{"name", "x"}, {"type", 2}, {"version", version}}}}};
        std::string out = Path("v.pkg");
        ASSERT_EQ(
            Pkg({"build", WriteJson("v.json", manifest), "-o", out, "--allow-partial"}).exitCode, 0)
            << version;
        FirmwarePackage package;
        ASSERT_EQ(package.LoadFile(out.c_str()), LoadStatus::kLoaded);
        EXPECT_EQ(package.GetItem(0)->GetVersion(), 0x01020000u) << version;
    }
    // Too few parts, empty parts, too many parts, signs, a letter, and 256, which does not fit the
    // one byte each part has.
    for (const char* bad : {"1", "1.", ".1", "1.2.3.4", "1.-2", "+1.2", "1.2.x", "256.0"}) {
        json manifest = {{"items", {{{"name", "x"}, {"type", 2}, {"version", bad}}}}};
        // Partial packages are allowed here so that the version is the only thing left to refuse.
        ToolRun run =
            Pkg({"build", WriteJson("bad.json", manifest), "-o", Path("b.pkg"), "--allow-partial"});
        EXPECT_EQ(run.exitCode, 1) << bad;
        EXPECT_NE(run.err.find("is not a version: MAJOR.MINOR[.BUILD]"), std::string::npos)
            << run.err;
    }
}

TEST_F(PkgToolTest, AttachOntoAPackageReplacesItOnlyWhenAsked) {
    Bytes host = Text("host program");
    Bytes first = Frame(PACKAGE_MAGIC_PLAIN, SampleList());
    // The added end marker makes this package four bytes longer than the first, so the two can be
    // told apart in the output.
    Bytes second = Frame(PACKAGE_MAGIC_PLAIN, Concat({SampleList(), EndMarker()}));
    std::string carrying = dir_.Write("carrying", Concat({host, first}));
    std::string newer = dir_.Write("newer.pkg", second);
    ToolRun refused = Pkg({"attach", carrying, newer, "-o", Path("out")});
    EXPECT_EQ(refused.exitCode, 1);
    // The size in the message is that of the framed package: 45 bytes of records and 16 of frame
    // make 61.
    EXPECT_NE(refused.err.find(carrying + ": already ends in a PKG0 package of " +
                               std::to_string(first.size()) + " bytes; pass --replace"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(std::filesystem::exists(Path("out")));
    ASSERT_EQ(Pkg({"attach", carrying, newer, "-o", Path("out"), "--replace"}).exitCode, 0);
    // The old package is cut off before the new one is appended; otherwise the file would hold
    // both.
    EXPECT_EQ(ReadFile(Path("out")), Concat({host, second}));
    // A host without a package takes one with or without --replace.
    std::string bare = dir_.Write("bare", host);
    ASSERT_EQ(Pkg({"attach", bare, newer, "-o", Path("out2"), "--replace"}).exitCode, 0);
    EXPECT_EQ(ReadFile(Path("out2")), Concat({host, second}));
}

TEST_F(PkgToolTest, FailuresSayWhatWasWrongOnOneLine) {
    Bytes rc = Group("Rc", 0, Record(4, 0, "img", "", Text("abc")));
    // The group takes 36 bytes and this record 20, which gives the offsets 36 and 56 expected in
    // the messages below.
    Bytes list = Concat({rc, Record(1, 0, "Rx", "", Text("data"))});
    // The second top-level record claims 1000 bytes.
    Bytes broken = list;
    // A record begins with its size in little-endian order, so E8 03 reads as 0x03E8 = 1000; the
    // upper two bytes are 0 already.
    broken[rc.size()] = 0xE8;
    broken[rc.size() + 1] = 0x03;
    dir_.Write("broken.pkg", Frame(PACKAGE_MAGIC_PLAIN, broken));
    dir_.Write("host", Text("no package here"));
    // The data alone fills the unpack buffer, and the record's header takes the payload past that
    // limit.
    dir_.Write("big.pkg",
               Frame(PACKAGE_MAGIC_PLAIN, Record(2, 0, "big", "", Bytes(UNPACK_BUFFER_SIZE, 1))));
    Bytes damaged = Pack(list);
    // A zlib stream ends in a four-byte checksum, so cutting six bytes removes that and the end of
    // the compressed data. The frame is built afterwards around the shortened stream, which leaves
    // unpacking as the step that fails.
    damaged.resize(damaged.size() - 6);
    dir_.Write("damaged.pkg", Frame(PACKAGE_MAGIC_PACKED, damaged));
    dir_.Write("plain.pkg", Frame(PACKAGE_MAGIC_PLAIN, list));
    dir_.Write("packed.pkg", Frame(PACKAGE_MAGIC_PACKED, Pack(list)));
    WriteJson("unknown.json", json::parse(R"({"items": [], "endmarker": true})"));
    WriteJson("version.json", json::parse(R"({"items": [{"name": "a", "type": 1,
                                                         "version": "1.2.256"}]})"));
    dir_.Write("syntax.json", Text("{\"items\": [\n}"));
    WriteJson("nofile.json", json::parse(R"({"items": [{"name": "a", "type": 1,
                                                        "data": {"file": "missing.bin"}}]})"));
    std::filesystem::create_directory(Path("folder"));
    WriteJson("folder.json", json::parse(R"({"items": [{"name": "a", "type": 1,
                                                        "data": {"file": "folder"}}]})"));
    // Exit code 2 stands for a wrong command line, 1 for a command that was understood but failed.
    // The host file has 15 bytes, so its supposed eight-byte trailer starts at offset 7.
    struct {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } cases[] = {
        {{}, 2, "subcommand"},
        {{"inspect"}, 2, "FILE"},
        {{"inspect", "--bogus", Path("plain.pkg")}, 2, "bogus"},
        {{"inspect", Path("missing")}, 1, "missing: cannot open for reading"},
        {{"inspect", Path("host")}, 1, "no package: the trailer at offset 7 begins with"},
        {{"inspect", Path("broken.pkg")},
         1,
         "record at offset 36: size 1000 runs past the end of the list at 56"},
        {{"inspect", Path("damaged.pkg")}, 1, "the zlib stream ends early"},
        {{"pack", Path("packed.pkg"), "-o", Path("x")}, 1, "already packed"},
        {{"unpack", Path("plain.pkg"), "-o", Path("x")}, 1, "not packed"},
        {{"pack", Path("big.pkg"), "-o", Path("x")}, 1, "larger than the 2097152 bytes"},
        {{"pack", Path("broken.pkg"), "-o", Path("x")}, 1, "record at offset 36"},
        {{"build", Path("unknown.json"), "-o", Path("x")}, 1, "unknown key \"endmarker\""},
        {{"build", Path("version.json"), "-o", Path("x")},
         1,
         "items[0]: \"1.2.256\" is not a version: MAJOR.MINOR[.BUILD] in decimal, each 0 to "
         "255"},
        {{"build", Path("syntax.json"), "-o", Path("x")},
         1,
         Path("syntax.json") + ": not valid JSON: at line 2, column 1: syntax error"},
        {{"build", Path("nofile.json"), "-o", Path("x")}, 1, "items[0].data: "},
        {{"attach", Path("plain.pkg"), Path("host"), "-o", Path("x")}, 1, "no package"},
        {{"extract", Path("plain.pkg"), "Nope", "-o", Path("x")},
         1,
         "no item \"Nope\" in the top-level list (its items: \"Rc\", \"Rx\")"},
        {{"inspect", "--bogus", Path("plain.pkg")}, 2, " (see --help)"},
        {{"build", Path("missing.json"), "-o", Path("x")}, 1, "cannot open"},
        {{"build", Path("folder.json"), "-o", Path("x")},
         1,
         "items[0].data: " + Path("folder") + ": is a directory"},
        {{"inspect", Path("folder")}, 1, Path("folder") + ": is a directory"},
        {{"attach", Path("folder"), Path("plain.pkg"), "-o", Path("x")},
         1,
         Path("folder") + ": is a directory"},
    };
    for (const auto& c : cases) {
        ToolRun run = Pkg(c.args);
        std::string label = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(run.exitCode, c.exitCode) << label << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << label << ": " << run.err;
        // Usage errors keep to one line too, so the full help text must not be printed with them.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

TEST_F(PkgToolTest, InspectShowsTheShippedTableAsText) {
    // The path of the shipped package is a macro that the build has to define.
    ToolRun run = Pkg({"inspect", QX_SHIPPED_PACKAGE});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The system's table of 1510647 payload bytes, with the signature record before its end.
    for (const char* expected : {"PKG0 (plain)", "payload length 1510758", "\"QX Remote control\"",
                                 "\"QX main firmware\" \"v1.22.04\"", "91523",
                                 "signature      Ed25519 by key ", "record at offset 1510643"}) {
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected;
    }
}

}  // namespace
