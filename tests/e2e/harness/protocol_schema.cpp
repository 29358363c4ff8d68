#include "tests/e2e/harness/protocol_schema.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

namespace zem::e2e {
namespace {

constexpr std::string_view kPrograms[] = {"zem-window-at", "zem-keys", "zem-speech", "zem-input-watch"};

// The schema of one program's lines: the whole document with its root
// replaced by a reference to the program's definition, so that references
// between definitions resolve as in the document itself.
std::unique_ptr<valijson::Schema> programSchema(const nlohmann::json& document, const std::string& program) {
  if (!document.contains("definitions") || !document["definitions"].contains(program)) {
    throw std::runtime_error("the schema has no definition of " + program + "'s lines");
  }
  nlohmann::json root = {{"$schema", "http://json-schema.org/draft-07/schema#"},
                         {"definitions", document["definitions"]},
                         {"allOf", nlohmann::json::array({{{"$ref", "#/definitions/" + program}}})}};
  auto schema = std::make_unique<valijson::Schema>();
  valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
  valijson::adapters::NlohmannJsonAdapter adapter(root);
  parser.populateSchema(adapter, *schema);
  return schema;
}

::testing::AssertionResult validate(const valijson::Schema& schema, const std::string& program,
                                    const std::string& line) {
  const nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
  if (value.is_discarded()) return ::testing::AssertionFailure() << program << " wrote a line that is not JSON: " << line;
  valijson::Validator validator;
  valijson::ValidationResults results;
  valijson::adapters::NlohmannJsonAdapter target(value);
  if (validator.validate(schema, target, &results)) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  failure << program << " wrote a line that docs/protocol.schema.json rejects: " << line;
  valijson::ValidationResults::Error error;
  while (results.popError(error)) {
    std::string where;
    for (const auto& step : error.context) where += step;
    failure << "\n    " << where << ": " << error.description;
  }
  return failure;
}

void tally(const std::string& program) {
  const char* path = std::getenv("ZEM_SCHEMA_TALLY");
  if (!path || !*path) return;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string entry = program + "\n";
  (void)!::write(fd, entry.data(), entry.size());
  ::close(fd);
}

}  // namespace

std::string protocolProgramOf(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (std::string_view program : kPrograms) {
    if (name == program) return std::string(program);
  }
  return {};
}

const nlohmann::json& protocolSchema() {
  static const nlohmann::json document = [] {
    std::ifstream in(ZEM_PROTOCOL_SCHEMA);
    if (!in) throw std::runtime_error("cannot read " ZEM_PROTOCOL_SCHEMA);
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str());
  }();
  return document;
}

::testing::AssertionResult matchesProtocolSchema(const std::string& program, const std::string& line) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<valijson::Schema>> schemas;
  std::lock_guard lock(mutex);
  auto& schema = schemas[program];
  if (!schema) schema = programSchema(protocolSchema(), program);
  tally(program);
  return validate(*schema, program, line);
}

::testing::AssertionResult matchesSchema(const nlohmann::json& schema, const std::string& program,
                                         const std::string& line) {
  return validate(*programSchema(schema, program), program, line);
}

}  // namespace zem::e2e
