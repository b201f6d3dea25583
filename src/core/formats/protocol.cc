/*
 * Turns the text of a step protocol into a tree of steps and repeat blocks, then plays that tree
 * back as schedule segments. parse() has tokenize() cut the text into tokens that are views into
 * it, Parser build the items by recursive descent, and measure() total the steps and the duration.
 * A text that does not fit the grammar, or asks for a step this cell model cannot run, is refused
 * with a ProtocolError naming its line. Source owns the finished Protocol and walks it with a
 * stack of frames, one for each open repeat, so that a large repeat count costs no memory.
 */
#include "core/formats/protocol.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "core/numeric/numeric.h"
#include "core/text/numtext.h"
#include "core/text/visible_text.h"

namespace formats::protocol {

namespace {

using model::schedule::SegmentEnd;
using numeric::Ext;

// The limit on a protocol's text in bytes. parseFile() reads one byte beyond it, so that parse()
// can tell a text that just fits from one that is too long.
constexpr std::size_t kMaxBytes = std::size_t{1} << 20;
// Limits how deep parseItems() and measure() recurse and how many frames Source stacks up.
constexpr int kMaxDepth = 32;
// Small enough that repeatCount() can gather the digits in 64 bits before it checks the range.
// Nested repeats can still multiply beyond 64 bits, which is why measure() saturates.
constexpr std::int64_t kMaxCount = 1'000'000'000;
constexpr long double kMinDuration = 0.001L;  // s

// Words from the file show as visible escapes: a NUL cannot cut the
// message, a carriage return or an escape sequence cannot garble it.
std::string errorText(std::int64_t line, int column, std::string_view word,
                      std::string_view message) {
  std::string text = "line " + text::numtext::integerText(line);
  if (word.empty()) {
    if (column > 0) text += ", at the end of the line";
  } else {
    text += ", column " + text::numtext::integerText(column) + ", at '";
    text.append(text::visible_text::visibleText(word.substr(0, 40))).append("'");
  }
  return text.append(": ").append(text::visible_text::visibleText(message));
}

// Line ends are tokens because a new line separates steps just as a comma does. Remarks are tokens
// so that the parser can count them and quote the first.
enum class Kind { Word, Number, Comma, Open, Close, Remark, LineEnd, End };

// text is a view into the protocol's text, which must outlive the tokens; it is empty for LineEnd
// and End. line and column count from 1, the column in bytes, so a character such as '°' moves it
// by two.
struct Token {
  Kind kind;
  std::string_view text;
  std::int64_t line;
  int column;
};

// Plain comparisons, so the result depends neither on the locale nor on whether char is signed.
// isSpace() leaves out the newline, since tokenize() has split the text at newlines before it
// asks.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
bool endsWord(char c) {
  return isSpace(c) || c == ',' || c == '{' || c == '}' || c == '#' || c == '(';
}

// The length of the number at the start of s (0 if none): an optional sign,
// digits with at most one point, an exponent only where digits follow it.
std::size_t numberLength(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  }
  // A sign or a point without a digit is no number. "5." and ".5" both are.
  if (digits == 0) return 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    // j looks ahead and i moves only once a digit is found after the 'e': "5e3" gives 3, while
    // "5e" and "5e+" give 1 and leave the 'e' to be read as a unit.
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && isDigit(s[j])) {
      while (j < s.size() && isDigit(s[j])) ++j;
      i = j;
    }
  }
  return i;
}

// Cuts the text into tokens, line by line. Each line closes with a LineEnd and the list closes
// with one End, on which Parser relies to stop. Nothing is refused here: characters that fit
// nowhere become words, and the parser reports them at their place.
std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  std::int64_t line = 0;
  int lineEnd = 1;  // the column after the last line's last character
  while (!text.empty() || line == 0) {
    ++line;
    const std::size_t newline = text.find('\n');
    std::string_view rest = text.substr(0, newline);
    if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
    lineEnd = static_cast<int>(rest.size()) + 1;
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    const char* lineStart = rest.data();
    auto column = [&](const char* p) { return static_cast<int>(p - lineStart) + 1; };
    while (!rest.empty()) {
      const char c = rest.front();
      if (isSpace(c)) {
        rest.remove_prefix(1);
        continue;
      }
      // Drops the rest of the line as a comment, without a token; the LineEnd below is still
      // added.
      if (c == '#') break;
      const char* at = rest.data();
      if (c == '(') {
        // A remark in parentheses, to its ')' on the same line.
        const std::size_t close = rest.find(')');
        // Without a ')' the remark runs to the end of the line and no further, so it cannot
        // swallow the steps on the lines below.
        const std::size_t n = close == std::string_view::npos ? rest.size() : close + 1;
        tokens.push_back({Kind::Remark, rest.substr(0, n), line, column(at)});
        rest.remove_prefix(n);
        continue;
      }
      if (c == ',' || c == '{' || c == '}') {
        tokens.push_back({c == ',' ? Kind::Comma : c == '{' ? Kind::Open : Kind::Close,
                          rest.substr(0, 1), line, column(at)});
        rest.remove_prefix(1);
        continue;
      }
      if (const std::size_t n = numberLength(rest); n > 0) {
        tokens.push_back({Kind::Number, rest.substr(0, n), line, column(at)});
        rest.remove_prefix(n);
        // "30 min" and "30min" give the same two tokens. In the second, 'm' does not end a word,
        // so the code goes on and reads "min" as a word with its own column.
        if (rest.empty() || endsWord(rest.front())) continue;
        at = rest.data();  // a unit written against its number
      }
      // Takes one character at least, since the cases above have dealt with every character that
      // ends a word. The outer loop therefore moves on each time.
      std::size_t n = 0;
      while (n < rest.size() && !endsWord(rest[n])) ++n;
      tokens.push_back({Kind::Word, rest.substr(0, n), line, column(at)});
      rest.remove_prefix(n);
    }
    tokens.push_back({Kind::LineEnd, {}, line, lineEnd});
  }
  tokens.push_back({Kind::End, {}, line, lineEnd});
  return tokens;
}

// Compares without regard to ASCII case. Only a is lowered, so b must be given in lower case;
// "Rest" matches "rest", but an upper-case letter in b would match nothing.
bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// The time units, spelled as test procedures spell them, in s.
struct TimeUnitName {
  std::string_view name;
  long double seconds;
};
constexpr TimeUnitName kTimeUnits[] = {
    {"s", 1},       {"sec", 1},      {"secs", 1},    {"second", 1},   {"seconds", 1},
    {"min", 60},    {"mins", 60},    {"minute", 60}, {"minutes", 60}, {"h", 3600},
    {"hr", 3600},   {"hrs", 3600},   {"hour", 3600}, {"hours", 3600}, {"d", 86400},
    {"day", 86400}, {"days", 86400},
};

// Why a step that needs a quantity this model lacks cannot run.
constexpr std::string_view kNoVoltage =
    "this cell model has no voltage: end the step by time, empty or full";

// This and the next two tests only serve to pick a refusal that says why such a unit cannot be
// run, in place of a plain "expected a current unit".
bool isVoltageUnit(std::string_view u) {
  return sameWord(u, "v") || sameWord(u, "mv");
}
bool isPowerUnit(std::string_view u) {
  return sameWord(u, "w") || sameWord(u, "mw") || sameWord(u, "kw");
}
bool isResistanceUnit(std::string_view u) {
  // The ohm sign lies outside ASCII, where sameWord() folds no case, so these spellings are
  // compared exactly.
  return sameWord(u, "ohm") || sameWord(u, "ohms") || sameWord(u, "mohm") || u == "\u03a9" ||
         u == "m\u03a9";
}

// A recursive descent parser with one token of lookahead. Its methods consume tokens as they go
// and leave by an exception at the first fault, so no partly built list of items reaches the
// caller. tokens_ does not change after construction, which keeps the Token references and
// firstRemark_ valid for the parser's life.
class Parser {
 public:
  Parser(std::vector<Token> tokens, const Options& options)
      : tokens_(std::move(tokens)), options_(options) {}

  std::vector<Item> parseAll() {
    std::vector<Item> items = parseItems(0);
    if (items.empty()) fail(peek(), "the protocol has no steps");
    return items;
  }

  // The first remark passed over and how many there were.
  const Token* firstRemark() const { return firstRemark_; }
  std::int64_t remarks() const { return remarks_; }

 private:
  const Token& peek() const { return tokens_[pos_]; }
  // Never moves past the last token: at End it returns End again and again. peek() thus stays in
  // range, and a step cut short by the end of the text fails at End with the message of whatever
  // was expected there.
  const Token& take() { return tokens_[pos_ < tokens_.size() - 1 ? pos_++ : pos_]; }

  [[noreturn]] void fail(const Token& at, std::string_view message) const {
    throw ProtocolError(at.line, at.column, at.text, message);
  }

  bool isWord(const Token& t, std::string_view word) const {
    return t.kind == Kind::Word && sameWord(t.text, word);
  }

  void skipSeparators() {
    while (peek().kind == Kind::Comma || peek().kind == Kind::LineEnd) take();
  }

  // Reads items up to the end of the text at depth 0, or up to the block's '}' when deeper. The
  // '}' is left for parseItem() to take. A repeat still open at the end of the text is refused
  // here, so a nested call returns only with a '}' next.
  std::vector<Item> parseItems(int depth) {
    std::vector<Item> items;
    for (;;) {
      skipSeparators();
      const Token& t = peek();
      if (t.kind == Kind::End) {
        if (depth > 0) fail(t, "a repeat block is missing its '}'");
        return items;
      }
      if (t.kind == Kind::Close) {
        if (depth == 0) fail(t, "'}' without a 'repeat ... {'");
        return items;
      }
      // A remark is accepted only behind an item on the same line. One at the start of a line goes
      // to parseItem(), which refuses it as no step.
      items.push_back(parseItem(depth));
      // "(1 minute period)": how often a simulator reports the step; this
      // run takes 1 s steps whatever the remark says.
      while (peek().kind == Kind::Remark) {
        if (remarks_++ == 0) firstRemark_ = &peek();
        take();
      }
      const Token& after = peek();
      if (after.kind != Kind::Comma && after.kind != Kind::LineEnd && after.kind != Kind::Close &&
          after.kind != Kind::End)
        fail(after, "expected a comma or a new line after the step");
    }
  }

  Item parseItem(int depth) {
    const Token& t = take();
    Item item;
    if (isWord(t, "repeat")) {
      // The outermost list has depth 0, so 32 nested blocks pass and the 33rd is refused before
      // the recursion goes into it.
      if (depth + 1 > kMaxDepth) fail(t, "repeat blocks are nested more than 32 deep");
      const Token& n = take();
      item.isRepeat = true;
      item.count = repeatCount(n);
      while (peek().kind == Kind::LineEnd) take();
      if (peek().kind != Kind::Open) fail(peek(), "expected '{' after the repeat count");
      take();
      item.items = parseItems(depth + 1);
      if (item.items.empty()) fail(peek(), "the repeat block has no steps");
      take();  // '}'
      return item;
    }
    if (isWord(t, "discharge") || isWord(t, "charge")) {
      const bool discharge = isWord(t, "discharge");
      const Token& at = take();
      if (!isWord(at, "at")) fail(at, "expected 'at' and the current");
      const long double current = currentAmount();
      // Discharging is positive and charging negative. currentAmount() refuses a negative number,
      // so the verb alone decides the direction.
      item.step.current = discharge ? current : -current;
      stepClauses(item.step, discharge ? SegmentEnd::UntilEmpty : SegmentEnd::UntilFull, t);
      return item;
    }
    if (isWord(t, "rest")) {
      stepClauses(item.step, SegmentEnd::AtTime, t);
      return item;
    }
    if (isWord(t, "hold"))
      fail(t, "a step that holds a voltage cannot run: " + std::string(kNoVoltage));
    fail(t, "expected a step: discharge, charge, rest or repeat");
  }

  std::int64_t repeatCount(const Token& n) {
    if (n.kind != Kind::Number) fail(n, "expected the number of repeats");
    // A Number token may carry a sign, a point or an exponent; "1e3", "+5" and "2.0" are refused
    // here.
    for (char c : n.text)
      if (!isDigit(c)) fail(n, "the number of repeats is a whole number from 1 to 1000000000");
    // Has to come before the sum below: ten digits give at most 9,999,999,999, which fits in 64
    // bits, while a longer string could overflow. Leading zeros count towards the ten.
    if (n.text.size() > 10) fail(n, "the number of repeats is a whole number from 1 to 1000000000");
    std::int64_t count = 0;
    for (char c : n.text) count = count * 10 + (c - '0');
    if (count < 1 || count > kMaxCount)
      fail(n, "the number of repeats is a whole number from 1 to 1000000000");
    return count;
  }

  long double number(const Token& t, std::string_view what) {
    if (t.kind != Kind::Number) fail(t, "expected " + std::string(what));
    try {
      return text::numtext::textToNumber(t.text, ".");
    } catch (const text::numtext::ConversionError&) {
      fail(t, "the number is out of range");
    }
  }

  // Reads a current and returns it in CA, without a sign: either one word such as C/5, or a number
  // and its unit. The units are matched with their case, so "ma" is not taken for mA.
  long double currentAmount() {
    const Token& amount = take();
    // C/N: the current that empties the cell in N hours, 1/N C rounded
    // once, as the decimal of the same value typed in C would be.
    if (amount.kind == Kind::Word && amount.text.size() > 2 &&
        (amount.text[0] == 'C' || amount.text[0] == 'c') && amount.text[1] == '/') {
      const std::string_view divisor = amount.text.substr(2);
      long double n = 0;
      try {
        // The whole divisor must be a number. "C/5h" has a number of length 1 in a text of length
        // 2, so it throws here and gets the same message as a divisor that cannot be converted.
        if (numberLength(divisor) != divisor.size()) throw text::numtext::ConversionError("");
        n = text::numtext::textToNumber(divisor, ".");
      } catch (const text::numtext::ConversionError&) {
        fail(amount, "expected a rate C/N, e.g. C/5");
      }
      if (!(n > 0)) fail(amount, "the rate C/N needs N above 0");
      try {
        return (Ext(1) / n).value();
      } catch (const numeric::FloatingPointError&) {
        fail(amount, "the current is out of range");
      }
    }
    const long double v = number(amount, "the current, e.g. 0.5 C or 200 mCA");
    if (v < 0) fail(amount, "the current has no sign: say discharge or charge");
    const Token& unit = take();
    const std::string_view u = unit.kind == Kind::Word ? unit.text : std::string_view();
    try {
      if (u == "C" || u == "CA") return v;
      if (u == "mCA") return (Ext(v) / 1000).value();
      if (u == "A" || u == "mA") {
        // Written as a negated range so that a NaN capacity is refused along with zero, negative
        // and infinite ones.
        if (!(options_.capacityAh > 0 &&
              options_.capacityAh <= std::numeric_limits<long double>::max()))
          fail(unit, "currents in A and mA need the cell's capacity: give capacity_Ah=");
        if (u == "A") return (Ext(v) / options_.capacityAh).value();
        // With a capacity of 2 Ah, 200 mA is 0.2 A and so 0.1 CA. Both divisions are done in Ext
        // and only the result goes back to long double.
        return ((Ext(v) / 1000) / options_.capacityAh).value();
      }
    } catch (const numeric::FloatingPointError&) {
      fail(amount, "the current is out of range");
    }
    if (isVoltageUnit(u)) fail(unit, "a step at a voltage cannot run: " + std::string(kNoVoltage));
    if (isPowerUnit(u))
      fail(unit,
           "a step at a power cannot run: this cell model has no voltage, so no power; "
           "give the current in C, CA, mCA, A or mA");
    if (isResistanceUnit(u))
      fail(unit,
           "a step into a resistance cannot run: this cell model has no voltage to "
           "drive it; give the current in C, CA, mCA, A or mA");
    fail(unit, "expected a current unit: C, CA, mCA, A or mA");
  }

  long double durationAmount() {
    const Token& amount = take();
    const long double v = number(amount, "the duration, e.g. 30 min");
    if (!(v > 0)) fail(amount, "a step lasts longer than 0");
    const Token& unit = take();
    const std::string_view u = unit.kind == Kind::Word ? unit.text : std::string_view();
    // Stays 0 when no unit matches, which the check after the loop relies on, so no entry of
    // kTimeUnits may have a length of 0. "1.5 h" finds 3600 and gives 5400 s.
    long double seconds = 0;
    for (const TimeUnitName& name : kTimeUnits)
      if (sameWord(u, name.name)) seconds = name.seconds;
    if (seconds == 0) fail(unit, "expected a time unit: s, min, h or d");
    long double duration = 0;
    try {
      duration = (Ext(v) * seconds).value();
    } catch (const numeric::FloatingPointError&) {
      fail(amount, "the duration is out of range");
    }
    // The run takes 1 s steps; shorter steps only multiply the work of
    // each (a million of them repeated would stall a single step).
    if (duration < kMinDuration) fail(amount, "a step lasts 1 ms at least");
    return duration;
  }

  long double temperatureAmount() {
    const Token& amount = take();
    const long double v = number(amount, "the temperature, e.g. 10 °C");
    const Token& unit = take();
    // The literal is split because C is a hexadecimal digit: written in one piece, "\xB0C" would
    // be read as a single escape.
    if (!(unit.kind == Kind::Word && (unit.text == "\xC2\xB0" "C" || unit.text == "C")))
      fail(unit, "expected the temperature's unit: °C or C");
    if (v < model::schedule::kAbsoluteZero)
      fail(amount, "the temperature lies below absolute zero, -273.15 °C");
    return v;
  }

  // The end and the temperature of a step, in either order. `condition` is
  // the end the step may wait for (AtTime: none, for a rest).
  void stepClauses(Step& step, SegmentEnd condition, const Token& verb) {
    // Only the end is mandatory. The loop takes "for", "until" and "at" clauses until another
    // token comes, and refuses a second end or a second temperature. The "at" that introduces the
    // current has been taken by parseItem() already, so an "at" met here means a temperature.
    bool haveEnd = false;
    for (;;) {
      const Token& t = peek();
      if (isWord(t, "for") || isWord(t, "until")) {
        if (haveEnd) fail(t, "the step already has its end");
        take();
        haveEnd = true;
        if (isWord(t, "for")) {
          step.until = SegmentEnd::AtTime;
          step.duration = durationAmount();
        } else {
          const Token& what = take();
          if (condition == SegmentEnd::AtTime) fail(t, "a rest lasts for a time, not until");
          // None of these forms can run. The unit is only looked at, to choose the message that
          // fits: "until 3.0 V" gets the one on voltage, "until 50 mA" the one on current.
          if (what.kind == Kind::Number) {
            const Token& unit = peek();
            if (unit.kind == Kind::Word && isVoltageUnit(unit.text))
              fail(what, "a step until a voltage cannot run: " + std::string(kNoVoltage));
            if (unit.kind == Kind::Word &&
                (unit.text == "A" || unit.text == "mA" || unit.text == "C" || unit.text == "CA" ||
                 unit.text == "mCA"))
              fail(what, "a step until a current cannot run: " + std::string(kNoVoltage) +
                             ", and a current is only tapered by a voltage hold");
            fail(what, "a step ends by time, empty or full: " + std::string(kNoVoltage));
          }
          const std::string_view expected = condition == SegmentEnd::UntilEmpty ? "empty" : "full";
          // A discharge may wait only for empty and a charge only for full; the opposite pairing
          // is refused.
          if (!isWord(what, expected))
            fail(what, "expected 'until " + std::string(expected) + "'");
          step.until = condition;
        }
      } else if (isWord(t, "at")) {
        if (step.hasTemperature) fail(t, "the step already has its temperature");
        take();
        step.hasTemperature = true;
        step.temperature = temperatureAmount();
      } else {
        break;
      }
    }
    if (!haveEnd) {
      // Points at the word or number that stands where the end was expected: "discharge at 1 C 30
      // min" is reported at the 30. If the step simply stops, there is no such token and the verb
      // is named.
      fail(peek().kind == Kind::Word || peek().kind == Kind::Number ? peek() : verb,
           condition == SegmentEnd::AtTime
               ? "expected 'for' and a duration"
               : "expected 'for' and a duration, or 'until " +
                     std::string(condition == SegmentEnd::UntilEmpty ? "empty" : "full") + "'");
    }
  }

  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
  Options options_;
  const Token* firstRemark_ = nullptr;
  std::int64_t remarks_ = 0;
};

// Both arguments must be 0 or more. Two nested repeats of 1,000,000,000 still fit in 64 bits, at
// 10^18; a third would overflow, and the result stays at the largest value instead. Dividing first
// tests this without overflowing.
std::int64_t saturatedProduct(std::int64_t a, std::int64_t b) {
  if (a != 0 && b > std::numeric_limits<std::int64_t>::max() / a)
    return std::numeric_limits<std::int64_t>::max();
  return a * b;
}

std::int64_t saturatedSum(std::int64_t a, std::int64_t b) {
  if (a > std::numeric_limits<std::int64_t>::max() - b) return std::numeric_limits<std::int64_t>::max();
  return a + b;
}

// Steps, fixed-ness and duration of a list of items; the duration in plain
// long double arithmetic, saturating to infinity, since it is only shown.
void measure(const std::vector<Item>& items, std::int64_t& steps, bool& fixed,
             long double& duration) {
  // The results are reset on entry, so the recursion below needs variables of its own to keep the
  // totals gathered so far.
  steps = 0;
  fixed = true;
  duration = 0;
  for (const Item& item : items) {
    if (item.isRepeat) {
      std::int64_t s = 0;
      bool f = true;
      long double d = 0;
      measure(item.items, s, f, d);
      // A repeat of 3 around two steps adds 6. One step that waits for empty or full, at whatever
      // depth, makes the whole protocol's duration not fixed.
      steps = saturatedSum(steps, saturatedProduct(s, item.count));
      fixed = fixed && f;
      duration += d * static_cast<long double>(item.count);
    } else {
      steps = saturatedSum(steps, 1);
      if (item.step.until != SegmentEnd::AtTime) fixed = false;
      duration += item.step.duration;
    }
  }
}

}  // namespace

ProtocolError::ProtocolError(std::int64_t line, int column, std::string_view word,
                             std::string_view message)
    : std::runtime_error(errorText(line, column, word, message)), line_(line), column_(column) {}

Protocol parse(std::string_view text, const Options& options) {
  if (text.size() > kMaxBytes) {
    throw ProtocolError(1, 0, "", "the protocol is longer than 1 MiB; is this a protocol?");
  }
  // Taken off before tokenizing, as the mark would otherwise become part of the first word, and
  // "rest" would not be recognised.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF"))
    throw ProtocolError(1, 0, "", "the file is UTF-16 text; save it as UTF-8 or plain text");
  Protocol protocol;
  // The parser's tokens, and the remark read from it below, are views into text. The note copies
  // what it quotes, so it does not depend on text afterwards.
  Parser parser(tokenize(text), options);
  protocol.items = parser.parseAll();
  if (const Token* remark = parser.firstRemark()) {
    std::string note = "'";
    note.append(remark->text.substr(0, 40)).append("' on line ");
    note.append(text::numtext::integerText(remark->line));
    if (parser.remarks() > 1)
      note.append(" and ")
          .append(text::numtext::integerText(parser.remarks() - 1))
          .append(" more remarks");
    note.append(" not used: the run takes 1 s steps (--trace-every sets the trace's period)");
    protocol.notes.push_back(std::move(note));
  }
  measure(protocol.items, protocol.expandedSteps, protocol.fixedDuration, protocol.duration);
  return protocol;
}

Protocol parseFile(const std::string& path, const Options& options) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot open the protocol '" + text::visible_text::visibleText(path) +
                             "': " + std::strerror(errno));
  std::string text;
  // One byte more than parse() accepts: a longer file fills the buffer and is refused there for
  // its length, without being read whole.
  text.resize(kMaxBytes + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Only bad() counts as a failure. A file shorter than the buffer ends the read with the
  // end-of-file and fail bits set, which is the normal case; gcount() then gives its true length.
  if (in.bad())
    throw std::runtime_error("the protocol '" + text::visible_text::visibleText(path) +
                             "' could not be read");
  text.resize(static_cast<std::size_t>(in.gcount()));
  return parse(text, options);
}

Source::Source(Protocol protocol) : protocol_(std::move(protocol)) { rewind(); }

// Starts again with one frame over the top-level items, to be run once. The frames point into
// protocol_, so its items must not change while they are in use. The temperature last set is left
// as it is, so a new pass begins with it until a step names another.
void Source::rewind() {
  stack_.clear();
  stack_.push_back({&protocol_.items, 0, 1});
}

// Gives the next step as a segment that begins at start, or false once the last frame is gone; it
// then stays false until rewind(). The loop goes on through ends of blocks and entries into
// repeats until it meets a step.
bool Source::next(long double start, model::schedule::Segment& segment) {
  while (!stack_.empty()) {
    Frame& frame = stack_.back();
    if (frame.index == frame.items->size()) {
      // remaining counts the current pass too: a repeat of 3 goes 3, 2, 1 and is popped when it
      // reaches 0, after three passes.
      if (--frame.remaining > 0) {
        frame.index = 0;
      } else {
        stack_.pop_back();
      }
      continue;
    }
    // The index moves on before a repeat is entered, for two reasons: the outer frame must resume
    // behind the block once it is popped, and push_back() may move the frames, after which the
    // reference frame is no longer valid.
    const Item& item = (*frame.items)[frame.index++];
    if (item.isRepeat) {
      stack_.push_back({&item.items, 0, item.count});
      continue;
    }
    const Step& step = item.step;
    segment.until = step.until;
    // The end is a point in time, not a length: a step of 60 s that starts at 100 s ends at 160.
    // For a step that waits for empty or full it is set to 0, and until tells the two cases apart.
    segment.end = step.until == SegmentEnd::AtTime ? (Ext(start) + step.duration).value() : 0;
    segment.current = step.current;
    // A temperature holds for the steps after it as well, until another step sets a new one.
    // Before the first step that names one, segments are marked as having none.
    if (step.hasTemperature) {
      hasTemperature_ = true;
      temperature_ = step.temperature;
    }
    segment.hasTemperature = hasTemperature_;
    segment.temperature = temperature_;
    return true;
  }
  return false;
}

}  // namespace formats::protocol
