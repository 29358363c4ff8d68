// The acoustic model check on small model files made here, and on the
// installed en-US model cut and garbled.
#include "speech/linux/model_check.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

namespace zem::speech::linux_backend {
namespace {

// A binary model definition, field by field: two base phones, one
// triphone, three emitting states.
struct BinaryDefinition {
  bool bigEndian = false;
  std::int32_t counts[10] = {2, 3, 3, 6, 9, 2, 3, 3, 2, 0};  // ciphone phone emit ciSen sen tmat sseq ctx tree sil
  std::vector<std::string> names = {"SIL", "AA"};
  struct Node {
    std::int16_t ctx, children;
    std::int32_t target;
  };
  std::vector<Node> tree = {{0, 1, 1}, {1, 0, 2}};
  struct Phone {
    std::int32_t sequence, matrix;
    std::uint8_t attr[4];
  };
  std::vector<Phone> phones = {{0, 0, {1, 0, 0, 0}}, {1, 1, {0, 0, 0, 0}}, {2, 1, {0, 1, 1, 0}}};
  std::int32_t entries = 9;
  std::vector<std::int16_t> sequences = {0, 1, 2, 3, 4, 5, 6, 7, 8};

  std::string bytes() const {
    std::string out;
    const auto put = [&](std::uint32_t value, int n) {
      for (int i = 0; i < n; ++i) {
        const int shift = 8 * (bigEndian ? n - 1 - i : i);
        out.push_back(static_cast<char>((value >> shift) & 0xff));
      }
    };
    out = bigEndian ? "FDMB" : "BMDF";
    put(1, 4);
    const std::string description("BEGIN FILE FORMAT DESCRIPTION\nEND FILE FORMAT DESCRIPTION\n\0\0", 60);
    put(static_cast<std::uint32_t>(description.size()), 4);
    out += description;
    for (std::int32_t c : counts) put(static_cast<std::uint32_t>(c), 4);
    for (const auto& name : names) out += name + '\0';
    while (out.size() % 4 != 0) out.push_back('\0');
    for (const auto& node : tree) {
      put(static_cast<std::uint16_t>(node.ctx), 2);
      put(static_cast<std::uint16_t>(node.children), 2);
      put(static_cast<std::uint32_t>(node.target), 4);
    }
    for (const auto& phone : phones) {
      put(static_cast<std::uint32_t>(phone.sequence), 4);
      put(static_cast<std::uint32_t>(phone.matrix), 4);
      for (std::uint8_t a : phone.attr) out.push_back(static_cast<char>(a));
    }
    put(static_cast<std::uint32_t>(entries), 4);
    for (std::int16_t s : sequences) put(static_cast<std::uint16_t>(s), 2);
    return out;
  }
};

const char* kTextDefinition =
    "0.3\n2 n_base\n1 n_tri\n12 n_state_map\n9 n_tied_state\n6 n_tied_ci_state\n2 n_tied_tmat\n"
    "#\n# Columns definitions\n#base lft  rt p attrib tmat      ... state id's ...\n"
    "SIL - - - filler 0 0 1 2 N\nAA - - - n/a 1 3 4 5 N\nAA AA SIL b n/a 1 6 7 8 N\n";

// A senone dump of one feature stream, two codewords and the given senones,
// with that many clusters.
std::string senoneDump(std::int32_t senones, std::size_t weightBytes, int clusters = 0) {
  std::string out;
  const auto put = [&](std::int32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xff));
  };
  for (std::string text : {std::string("BEGIN FILE FORMAT DESCRIPTION"), "cluster_count " + std::to_string(clusters),
                           std::string("feature_count 1")}) {
    put(static_cast<std::int32_t>(text.size() + 1));
    out += text + '\0';
  }
  put(0);
  put(2);
  put(senones);
  out += std::string(weightBytes, '\x7f');
  return out;
}

TEST(ModelDefinition, SoundFilesInBothFormsAndByteOrders) {
  BinaryDefinition little;
  BinaryDefinition big;
  big.bigEndian = true;
  std::string commented = kTextDefinition;
  commented.insert(commented.find("2 n_base"), "# made by hand\n");
  for (const std::string& file : {little.bytes(), big.bytes(), std::string(kTextDefinition), commented}) {
    const auto check = checkModelDefinition(file);
    EXPECT_FALSE(check.problem.has_value()) << *check.problem;
    EXPECT_EQ(check.senones, 9);
  }
}

// Cut anywhere, the definition is refused: the library would read past the end.
TEST(ModelDefinition, EveryShorterCopyIsRefused) {
  BinaryDefinition little;
  BinaryDefinition big;
  big.bigEndian = true;
  const std::string text = kTextDefinition;
  for (const std::string& file : {little.bytes(), big.bytes()})
    for (std::size_t n = 0; n < file.size(); ++n)
      EXPECT_TRUE(checkModelDefinition(file.substr(0, n)).problem.has_value()) << "cut to " << n;
  // The text form without its last line feed is still whole.
  for (std::size_t n = 0; n + 1 < text.size(); ++n)
    EXPECT_TRUE(checkModelDefinition(text.substr(0, n)).problem.has_value()) << "cut to " << n;
  EXPECT_TRUE(checkModelDefinition(little.bytes() + "x").problem.has_value()) << "a byte more";
}

TEST(ModelDefinition, CountsAndIndexesOutsideWhatItDeclaresAreRefused) {
  const std::vector<std::pair<const char*, std::function<void(BinaryDefinition&)>>> cases = {
      {"no base phones", [](auto& d) { d.counts[0] = 0; }},
      {"fewer phones than base phones", [](auto& d) { d.counts[1] = 1; }},
      {"more phones than there are", [](auto& d) { d.counts[1] = 4; }},
      {"negative phones", [](auto& d) { d.counts[1] = -3; }},
      {"huge phone count", [](auto& d) { d.counts[1] = 0x7fffffff; }},
      {"more base senones than senones", [](auto& d) { d.counts[3] = 10; }},
      {"silence not a base phone", [](auto& d) { d.counts[9] = 2; }},
      {"more tree nodes than there are", [](auto& d) { d.counts[8] = 3; }},
      {"a node's children outside the tree", [](auto& d) { d.tree[0].children = 2; }},
      {"a negative child count", [](auto& d) { d.tree[0].children = -1; }},
      {"a leaf naming no phone", [](auto& d) { d.tree[1].target = 3; }},
      {"a phone's sequence outside", [](auto& d) { d.phones[2].sequence = 3; }},
      {"a phone's negative sequence", [](auto& d) { d.phones[1].sequence = -1; }},
      {"a phone's matrix outside", [](auto& d) { d.phones[1].matrix = 2; }},
      {"a triphone's base outside", [](auto& d) { d.phones[2].attr[1] = 2; }},
      {"a triphone's right context outside", [](auto& d) { d.phones[2].attr[3] = 200; }},
      {"a triphone's word position outside", [](auto& d) { d.phones[2].attr[0] = 4; }},
      {"fewer sequence entries", [](auto& d) { d.entries = 8; }},
      {"a senone outside", [](auto& d) { d.sequences[7] = 9; }},
      {"a negative senone", [](auto& d) { d.sequences[0] = -1; }},
      {"fewer senones than used", [](auto& d) { d.counts[4] = 8; }},
      {"a base phone without a name", [](auto& d) { d.names[1] = ""; }},
  };
  for (const auto& [name, damage] : cases) {
    BinaryDefinition definition;
    damage(definition);
    EXPECT_TRUE(checkModelDefinition(definition.bytes()).problem.has_value()) << name;
  }
  EXPECT_TRUE(checkModelDefinition("garbage that is no model definition").problem.has_value());
}

TEST(ModelDefinition, TextFormLinesAgainstItsCounts) {
  const std::string text = kTextDefinition;
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string out = text;
    out.replace(out.find(from), from.size(), to);
    return out;
  };
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"one phone more than declared", text + "AA SIL SIL e n/a 1 6 7 8 N\n"},
      {"one triphone declared more", replaced("1 n_tri", "2 n_tri")},
      {"a count without its name", replaced("9 n_tied_state", "9")},
      {"a count that is no number", replaced("9 n_tied_state", "x n_tied_state")},
      {"a state map that fits no state count", replaced("12 n_state_map", "13 n_state_map")},
      {"a senone outside", replaced("6 7 8 N", "6 7 9 N")},
      {"a matrix outside", replaced("n/a 1 3", "n/a 2 3")},
      {"a line without N", replaced("3 4 5 N", "3 4 5 M")},
      {"a line with a state missing", replaced("3 4 5 N", "3 4 N")},
      {"a triphone of an unknown base phone", replaced("AA AA SIL b", "AA ZZ SIL b")},
      {"a number with a tail", replaced("6 7 8 N", "6 7 8x N")},
  };
  for (const auto& [name, file] : cases) EXPECT_TRUE(checkModelDefinition(file).problem.has_value()) << name;
}

TEST(SenoneDump, WeightsForEverySenoneAndNoMore) {
  // Clustered: five 32-bit cluster values before each codeword's bytes.
  for (const std::string& whole : {senoneDump(9, 18), senoneDump(9, 2 * (5 * 4 + 9), 5)}) {
    EXPECT_FALSE(senoneDumpProblem(whole, 9).has_value());
    for (std::size_t n = 0; n < whole.size(); ++n)
      EXPECT_TRUE(senoneDumpProblem(whole.substr(0, n), 9).has_value()) << "cut to " << n;
  }
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"other senones than the definition's", senoneDump(8, 16)},
      {"a byte more", senoneDump(9, 19)},
      {"clustered without its cluster values", senoneDump(9, 18, 5)},
      {"a cluster count out of range", senoneDump(9, 18, -1)},
      {"a header length past the end", std::string("\xff\xff\x00\x00", 4) + "abc"},
  };
  for (const auto& [name, file] : cases) EXPECT_TRUE(senoneDumpProblem(file, 9).has_value()) << name;
}

// The installed model passes; the same files cut or with a count garbled do not.
class InstalledModel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kModel + "/mdef")) GTEST_SKIP() << "the en-US PocketSphinx model is not installed";
    dir_ = std::filesystem::temp_directory_path() / ("zem-modelcheck-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::copy(kModel, dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ + "/" + name, std::ios::binary | std::ios::trunc) << bytes;
  }
  static inline const std::string kModel = "/usr/share/pocketsphinx/model/en-us/en-us";
  std::string dir_;
};

TEST_F(InstalledModel, PassesWholeAndIsRefusedCutOrGarbled) {
  ASSERT_EQ(acousticModelProblem(dir_), std::nullopt);
  for (const char* name : {"mdef", "sendump"}) {
    const std::string whole = read(kModel + "/" + name);
    for (int percent : {1, 10, 25, 50, 75, 90, 99}) {
      write(name, whole.substr(0, whole.size() * static_cast<std::size_t>(percent) / 100));
      EXPECT_TRUE(acousticModelProblem(dir_).has_value()) << name << " cut to " << percent << "%";
    }
    write(name, whole);
  }
  // The counts of the binary mdef follow its format description. A larger
  // count of transition matrices (the sixth) harms nothing: the phones still
  // name matrices that are there, and the decoder takes their number from
  // their own file.
  const std::string mdef = read(kModel + "/mdef");
  ASSERT_EQ(mdef.substr(0, 4), "BMDF");
  const std::size_t counts = 12 + static_cast<std::uint8_t>(mdef[8]) + 256 * static_cast<std::uint8_t>(mdef[9]);
  for (std::size_t field = 0; field < 10; ++field) {
    if (field == 5) continue;
    std::string garbled = mdef;
    garbled[counts + 4 * field] = static_cast<char>(garbled[counts + 4 * field] ^ 0x55);
    garbled[counts + 4 * field + 2] = static_cast<char>(0x7f);
    write("mdef", garbled);
    EXPECT_TRUE(acousticModelProblem(dir_).has_value()) << "count " << field << " garbled";
  }
  std::filesystem::remove(dir_ + "/mdef");
  EXPECT_TRUE(acousticModelProblem(dir_).has_value()) << "no mdef";
}

}  // namespace
}  // namespace zem::speech::linux_backend
