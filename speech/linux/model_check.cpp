#include "speech/linux/model_check.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_set>
#include <vector>

namespace zem::speech::linux_backend {
namespace {

// Counts far beyond any real model's are garbage, not a large model: they
// would only make the arithmetic below overflow.
constexpr long long kMaxCount = 1LL << 28;

// Reads fixed-size little- or big-endian numbers from a byte range and
// remembers when a read went past its end.
class Cursor {
 public:
  Cursor(std::string_view bytes, std::size_t at, bool swapped) : bytes_(bytes), at_(at), swapped_(swapped) {}

  std::int32_t int32() { return static_cast<std::int32_t>(unsignedOf(4)); }
  std::int16_t int16() { return static_cast<std::int16_t>(unsignedOf(2)); }
  std::uint8_t byte() { return static_cast<std::uint8_t>(unsignedOf(1)); }
  // A text ended by a zero byte, without it; empty (and short) when none
  // comes before the end.
  std::string_view text() {
    const std::size_t end = bytes_.find('\0', at_);
    if (end == std::string_view::npos) {
      short_ = true;
      at_ = bytes_.size();
      return {};
    }
    const std::string_view out = bytes_.substr(at_, end - at_);
    at_ = end + 1;
    return out;
  }
  void skip(std::size_t n) {
    if (n > left()) {
      short_ = true;
      at_ = bytes_.size();
    } else {
      at_ += n;
    }
  }
  void alignTo4() { skip((4 - at_ % 4) % 4); }
  std::size_t left() const { return bytes_.size() - at_; }
  bool wentShort() const { return short_; }

 private:
  std::uint32_t unsignedOf(std::size_t n) {
    if (n > left()) {
      short_ = true;
      at_ = bytes_.size();
      return 0;
    }
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const auto b = static_cast<std::uint8_t>(bytes_[at_ + (swapped_ ? i : n - 1 - i)]);
      value = (value << 8) | b;
    }
    at_ += n;
    return value;
  }

  std::string_view bytes_;
  std::size_t at_;
  bool swapped_;  // big-endian
  bool short_ = false;
};

bool within(long long value, long long limit) { return value >= 0 && value < limit; }

DefinitionCheck failed(std::string why) { return DefinitionCheck{"mdef: " + std::move(why), 0}; }

// The binary form: "BMDF", a version, a format description of the given
// length, ten counts, the base phones' names, the tree that finds a
// triphone from its contexts, the phones (senone sequence, transition
// matrix, four attribute bytes), and the senone sequences, preceded by
// their number of entries.
DefinitionCheck checkBinaryDefinition(std::string_view bytes, bool swapped) {
  Cursor in(bytes, 4, swapped);
  in.int32();  // the format version
  const std::int32_t describedIn = in.int32();
  if (describedIn < 0) return failed("bad format description length");
  in.skip(static_cast<std::size_t>(describedIn));
  const long long ciPhones = in.int32(), phones = in.int32(), emitStates = in.int32(), ciSenones = in.int32(),
                  senones = in.int32(), matrices = in.int32(), sequences = in.int32(), contexts = in.int32(),
                  treeNodes = in.int32(), silence = in.int32();
  if (in.wentShort()) return failed("cut short in its counts");
  for (long long count : {ciPhones, phones, emitStates, ciSenones, senones, matrices, sequences, contexts, treeNodes})
    if (!within(count, kMaxCount)) return failed("a count out of range");
  // Phones in the context of one phone on either side: triphones.
  if (ciPhones == 0 || phones < ciPhones || senones == 0 || ciSenones > senones || matrices == 0 || sequences == 0 ||
      contexts != 3 || !within(silence, ciPhones))
    return failed("counts that do not fit together");

  for (long long i = 0; i < ciPhones; ++i)
    if (in.text().empty()) return failed("a base phone without a name");
  in.alignTo4();
  if (in.wentShort()) return failed("cut short in the base phones");

  // Each tree node either has children (the run of nodes at down) or is a
  // leaf naming a phone (-1: no such triphone).
  if (static_cast<unsigned long long>(treeNodes) * 8 > in.left()) return failed("cut short in the context tree");
  for (long long i = 0; i < treeNodes; ++i) {
    in.int16();  // the context this node matches, compared only
    const long long children = in.int16();
    const long long target = in.int32();
    if (children < 0) return failed("a context tree node with a negative child count");
    if (children > 0 ? !(within(target, treeNodes) && target + children <= treeNodes)
                     : !(target == -1 || within(target, phones)))
      return failed("a context tree node pointing outside the tree or the phones");
  }

  if (static_cast<unsigned long long>(phones) * 12 > in.left()) return failed("cut short in the phones");
  for (long long i = 0; i < phones; ++i) {
    const long long sequence = in.int32(), matrix = in.int32();
    const std::uint8_t position = in.byte(), base = in.byte(), left = in.byte(), right = in.byte();
    if (!within(sequence, sequences) || !within(matrix, matrices))
      return failed("a phone with a senone sequence or transition matrix it does not have");
    // A triphone names its word position and its three base phones.
    if (i >= ciPhones && !(position < 4 && base < ciPhones && left < ciPhones && right < ciPhones))
      return failed("a triphone naming a base phone it does not have");
  }

  const long long entries = in.int32();
  if (in.wentShort()) return failed("cut short before the senone sequences");
  if (emitStates > 0 ? entries != sequences * emitStates : !within(entries, kMaxCount))
    return failed("a senone sequence count that does not fit the sequences");
  if (static_cast<unsigned long long>(entries) * 2 > in.left()) return failed("cut short in the senone sequences");
  for (long long i = 0; i < entries; ++i)
    if (!within(in.int16(), senones)) return failed("a senone sequence naming a senone it does not have");
  if (emitStates == 0) {
    // Sequences of their own lengths, which add up to the entries.
    long long total = 0;
    for (long long i = 0; i < sequences; ++i) total += in.byte();
    if (in.wentShort()) return failed("cut short in the senone sequence lengths");
    if (total != entries) return failed("senone sequence lengths that do not add up");
  }
  if (in.left() > 0) return failed("more bytes than it declares");
  return DefinitionCheck{std::nullopt, senones};
}

// The text form: "0.3", six declared counts, then one line per phone (base,
// left, right, position, attribute, transition matrix, its senones, "N").
DefinitionCheck checkTextDefinition(std::string_view bytes) {
  std::istringstream in{std::string(bytes)};
  std::string line;
  std::getline(in, line);  // the version
  const char* names[] = {"n_base", "n_tri", "n_state_map", "n_tied_state", "n_tied_ci_state", "n_tied_tmat"};
  long long counts[6] = {};
  for (int i = 0; i < 6; ++i) {
    // Comment lines may come between the counts too.
    do {
      if (!std::getline(in, line)) return failed("cut short in its counts");
    } while (!line.empty() && line[0] == '#');
    std::istringstream fields(line);
    std::string name, extra;
    if (!(fields >> counts[i] >> name) || name != names[i] || (fields >> extra) || !within(counts[i], kMaxCount))
      return failed(std::string("no count ") + names[i]);
  }
  const long long base = counts[0], phones = counts[0] + counts[1], stateMap = counts[2], senones = counts[3],
                  matrices = counts[5];
  if (base == 0 || senones == 0 || matrices == 0 || counts[4] > senones || stateMap % phones != 0 ||
      stateMap / phones < 2)
    return failed("counts that do not fit together");
  const long long states = stateMap / phones - 1;

  std::unordered_set<std::string> baseNames;
  long long seen = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> field{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    if (field.empty() || field[0][0] == '#') continue;
    if (seen == phones) return failed("more phones than it declares");
    if (static_cast<long long>(field.size()) != 7 + states || field.back() != "N")
      return failed("a phone line with " + std::to_string(field.size()) + " fields");
    const bool isBase = seen < base;
    if (isBase) {
      baseNames.insert(field[0]);
    } else if (!baseNames.count(field[0]) || !baseNames.count(field[1]) || !baseNames.count(field[2])) {
      return failed("a triphone naming a base phone it does not have");
    }
    char* end = nullptr;
    for (long long i = 5; i < 6 + states; ++i) {
      const long long value = std::strtoll(field[static_cast<std::size_t>(i)].c_str(), &end, 10);
      if (*end != '\0' || !within(value, i == 5 ? matrices : senones))
        return failed("a phone with a transition matrix or senone it does not have");
    }
    ++seen;
  }
  if (seen != phones) return failed(std::to_string(seen) + " phones of " + std::to_string(phones));
  return DefinitionCheck{std::nullopt, senones};
}

std::optional<std::string> readWhole(const std::string& path, std::string& out) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return "cannot be read";
  const std::streamoff size = file.tellg();
  if (size < 0) return "cannot be read";
  out.resize(static_cast<std::size_t>(size));
  file.seekg(0);
  if (!file.read(out.data(), size)) return "cannot be read";
  return std::nullopt;
}

}  // namespace

DefinitionCheck checkModelDefinition(std::string_view mdef) {
  if (mdef.substr(0, 4) == "BMDF") return checkBinaryDefinition(mdef, false);
  if (mdef.substr(0, 4) == "FDMB") return checkBinaryDefinition(mdef, true);
  if (mdef.substr(0, 4) == "0.3\n" || mdef.substr(0, 5) == "0.3\r\n") return checkTextDefinition(mdef);
  return failed("neither form of a model definition");
}

// A list of texts, each after its length (zero ends the list), then the
// numbers of codewords and senones, then for every feature stream and
// codeword one weight byte per senone; a clustered dump ("cluster_count N",
// N > 0) has N 32-bit cluster values before each codeword's bytes, as the
// dump's own format description has it.
std::optional<std::string> senoneDumpProblem(std::string_view sendump, long long senones) {
  if (sendump.size() < 4) return "sendump: cut short";
  // The first length is that of a short text: its byte order shows.
  const bool swapped = static_cast<std::uint8_t>(sendump[0]) == 0;
  Cursor in(sendump, 0, swapped);
  long long features = 0, clusters = 0;  // a dump that names no clusters has none
  for (;;) {
    const std::int32_t length = in.int32();
    if (in.wentShort()) return "sendump: cut short in its header";
    if (length == 0) break;
    if (length < 0 || static_cast<std::size_t>(length) > in.left()) return "sendump: cut short in its header";
    const std::string_view text = sendump.substr(sendump.size() - in.left(), static_cast<std::size_t>(length));
    in.skip(static_cast<std::size_t>(length));
    long long value = 0;
    char name[32] = {};
    if (std::sscanf(std::string(text).c_str(), "%31s %lld", name, &value) == 2) {
      if (std::strcmp(name, "feature_count") == 0) features = value;
      if (std::strcmp(name, "cluster_count") == 0) clusters = value;
    }
  }
  const long long codewords = in.int32(), pdfs = in.int32();
  if (in.wentShort()) return "sendump: cut short in its counts";
  if (!within(codewords, 257) || codewords == 0 || pdfs != senones)
    return "sendump: " + std::to_string(pdfs) + " senones where the model definition has " + std::to_string(senones);
  if (!within(features, 17) || features == 0) return "sendump: no feature count";
  if (!within(clusters, 257)) return "sendump: no cluster count";
  const unsigned long long weights = static_cast<unsigned long long>(features * codewords) * (clusters * 4 + pdfs);
  if (weights != in.left()) return "sendump: " + std::to_string(in.left()) + " weight bytes of " + std::to_string(weights);
  return std::nullopt;
}

std::optional<std::string> acousticModelProblem(const std::string& folder) {
  std::string mdef;
  if (auto unreadable = readWhole(folder + "/mdef", mdef)) return "mdef: " + *unreadable;
  const DefinitionCheck definition = checkModelDefinition(mdef);
  if (definition.problem) return definition.problem;
  std::ifstream present(folder + "/sendump");
  if (!present) return std::nullopt;
  std::string sendump;
  if (auto unreadable = readWhole(folder + "/sendump", sendump)) return "sendump: " + *unreadable;
  return senoneDumpProblem(sendump, definition.senones);
}

}  // namespace zem::speech::linux_backend
