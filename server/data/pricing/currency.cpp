#include "server/data/pricing/currency.h"

#include <algorithm>
#include <optional>
#include <string>

#include "server/data/pricing/money.h"

namespace kt::data::pricing {
namespace {

// The picture the rules read the value through: 14 integer positions, ".", 2 decimals.
constexpr std::size_t kPictureWidth = 17;
constexpr int kPictureIntegerPositions = 14;

// The rate of one currency after the MU_KALI step, 0 when it has none.
Result<double> EffectiveRate(uint16_t currency, int kind_index, const LookupTime& when,
                             const CurrencyBook& book, RateSource& rates) {
  KT_ASSIGN_OR_RETURN(const std::optional<RateRecord> record, rates.LatestRate(currency, when));
  if (!record) return 0.0;
  const double rate = record->rates[static_cast<std::size_t>(kind_index)];
  const Currency* info = book.Find(currency);
  if (info != nullptr && info->multiply) return rate;
  return rate == 0.0 ? 0.0 : 1.0 / rate;
}

}  // namespace

CurrencyBook::Entry* CurrencyBook::Slot(uint16_t id) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                             [](const Entry& e, uint16_t key) { return e.currency.id < key; });
  if (it == entries_.end() || it->currency.id != id) {
    Entry fresh;
    fresh.currency.id = id;
    it = entries_.insert(it, std::move(fresh));
  }
  return &*it;
}

const CurrencyBook::Entry* CurrencyBook::Lookup(uint16_t id) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                             [](const Entry& e, uint16_t key) { return e.currency.id < key; });
  return it == entries_.end() || it->currency.id != id ? nullptr : &*it;
}

void CurrencyBook::AddCurrency(const Currency& currency) {
  Entry* e = Slot(currency.id);
  e->currency = currency;
  e->listed = true;
}

void CurrencyBook::AddRule(uint16_t currency, const RoundingRule& rule) {
  RoundingRule stored = rule;
  stored.upper_width = static_cast<int>(FormatDecimal(rule.upper, 2, '.', '\0').size());
  Slot(currency)->rules.push_back(stored);
}

const Currency* CurrencyBook::Find(uint16_t id) const {
  const Entry* e = Lookup(id);
  return e != nullptr && e->listed ? &e->currency : nullptr;
}

std::span<const RoundingRule> CurrencyBook::RulesOf(uint16_t id) const {
  const Entry* e = Lookup(id);
  // Rules of a currency missing from the currency list are not applied.
  if (e == nullptr || !e->listed) return {};
  return e->rules;
}

namespace {

constexpr uint64_t kPow10Units[] = {1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL, 1000000ULL,
                                    10000000ULL, 100000000ULL, 1000000000ULL, 10000000000ULL,
                                    100000000000ULL, 1000000000000ULL, 10000000000000ULL,
                                    100000000000000ULL, 1000000000000000ULL, 10000000000000000ULL};

std::size_t UpperWidth(const RoundingRule& rule) {
  return rule.upper_width > 0 ? static_cast<std::size_t>(rule.upper_width) : FormatDecimal(rule.upper, 2, '.', '\0').size();
}

// The tail a rule reads: the number in the last characters of the value's picture (as many as
// `upper` takes with two decimals), or for an `upper` below 1 "0." and the last of them but two.
double PictureTail(const std::string& written, const RoundingRule& rule) {
  const std::size_t width = UpperWidth(rule);
  if (rule.upper >= 1.0) {
    const std::size_t n = std::min(width, written.size());
    return ParseLeadingNumber(std::string_view(written).substr(written.size() - n));
  }
  const std::size_t n = std::min(width >= 2 ? width - 2 : 0, written.size());
  return ParseLeadingNumber("0." + written.substr(written.size() - n));
}

// The same tail read from the cents of a positive value whose picture has `integer_digits`
// digits before the point (and no sign): the last n characters of "ddd.cc" are the number
// cents mod 10^(n-1) in hundredths, or all of it once n reaches past the digits; the last one or
// two decimals behind "0." are cents mod 10^n in 10^-n. nullopt for a shape this does not cover.
std::optional<double> CentsTail(uint64_t cents, int integer_digits, const RoundingRule& rule) {
  const std::size_t width = UpperWidth(rule);
  if (rule.upper >= 1.0) {
    const std::size_t n = std::min(width, kPictureWidth);
    if (n < 3) return std::nullopt;
    if (n >= static_cast<std::size_t>(integer_digits) + 3) return static_cast<double>(cents) / 100.0;
    return static_cast<double>(cents % kPow10Units[n - 1]) / 100.0;
  }
  const std::size_t n = width >= 2 ? width - 2 : 0;
  if (n > 2) return std::nullopt;
  return static_cast<double>(cents % kPow10Units[n]) / static_cast<double>(kPow10Units[n]);
}

}  // namespace

double ApplyRoundingRules(double value, std::span<const RoundingRule> rules) {
  if (value == 0.0 || rules.empty()) return value;
  // A positive amount, the usual one, is read from its cents; the text below is the same
  // picture written out, needed only for the shapes the cents do not cover.
  const std::optional<uint64_t> rounded = value > 0 ? RoundedUnits(value, 2) : std::nullopt;
  const bool by_cents = rounded.has_value();
  const uint64_t cents = rounded.value_or(0);
  int integer_digits = 1;
  for (uint64_t whole = cents / 100; whole >= 10; whole /= 10) ++integer_digits;
  std::string written;
  const auto picture = [&]() -> const std::string& {
    if (written.empty()) {
      written = FormatDecimal(value, 2, '.', '\0');
      written.insert(0, kPictureWidth - std::min(kPictureWidth, written.size()), ' ');
    }
    return written;
  };
  if (!by_cents) {
    const std::string text = FormatDecimal(value, 2, '.', '\0');
    // The integer digits as IntegerDigits(value, 2) counts them, from the same text.
    const std::size_t sign = text[0] == '-' ? 1 : 0;
    const std::size_t dot = text.find('.');
    integer_digits = static_cast<int>((dot == std::string::npos ? text.size() : dot) - sign);
  }
  const int positions = integer_digits + (RoundHalfAway(value, 2) < 0 ? 1 : 0);
  if (positions > kPictureIntegerPositions) return value;  // the picture would show asterisks

  for (const RoundingRule& rule : rules) {
    std::optional<double> tail = by_cents ? CentsTail(cents, integer_digits, rule) : std::nullopt;
    if (!tail) tail = PictureTail(picture(), rule);
    if (rule.lower <= *tail && *tail <= rule.upper) return value - *tail + rule.result;
  }
  return value;
}

int RateKindIndex(int kurs_jual) {
  if (kurs_jual >= 1 && kurs_jual <= kRateKinds) return kurs_jual - 1;
  return 1;  // KURS_JUAL
}

Result<double> ConversionFactor(uint16_t from, uint16_t to, int kurs_jual, const LookupTime& when,
                                const CurrencyBook& book, RateSource* rates) {
  if (from == to) return 1.0;
  if (rates == nullptr) return 0.0;
  const int kind = RateKindIndex(kurs_jual);
  KT_ASSIGN_OR_RETURN(const double source, EffectiveRate(from, kind, when, book, *rates));
  KT_ASSIGN_OR_RETURN(const double target, EffectiveRate(to, kind, when, book, *rates));
  if (target == 0.0) return 0.0;
  return source / target;
}

}  // namespace kt::data::pricing
