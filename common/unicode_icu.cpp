// The platform's character data through ICU.
#include "common/unicode_platform.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace zem::unicode_platform {
namespace {

icu::UnicodeString fromUtf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

}  // namespace

bool isSeparator(char32_t c) {
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

std::string lowerRoot(std::string_view text) {
  icu::UnicodeString unicode = fromUtf8(text);
  unicode.toLower(icu::Locale::getRoot());
  std::string lowered;
  unicode.toUTF8String(lowered);
  return lowered;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status) || nfd == nullptr) return false;
  const icu::UnicodeString left = nfd->normalize(fromUtf8(a), status);
  const icu::UnicodeString right = nfd->normalize(fromUtf8(b), status);
  return U_SUCCESS(status) && left == right;
}

}  // namespace zem::unicode_platform
