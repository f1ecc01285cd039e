// Property types of constraints: keyword atoms (INTEGER, ZONED DATETIME,
// TIME WITH TIME ZONE ...), graph and value words, LIST<T> and ANY forms,
// NOT NULL or !, postfix LIST/ARRAY suffixes and unions with |. LIST<T> and
// ANY<T> enter type_rule again through the depth guard.

#include <array>
#include <optional>
#include <utility>

#include "ql/parser/compliant/command_rules.h"

namespace zarn::ql::parser {

namespace {

using K = TypeAtomKind;

// These two matchers serve both places where the words occur: the prefix form LIST<T> and the
// postfix suffix of type_list_suffix.
constexpr KeywordMatcher expect_kw_list{KeywordId::List};
constexpr KeywordMatcher expect_kw_array{KeywordId::Array};

// What type_atom hands to type_part, before nullability and suffixes are known. element is filled
// only for LIST<T>, ANY<T> and ANY VALUE<T>.
struct AtomValue {
  TypeAtomKind kind = K::Any;
  std::optional<Box<ParseType>> element;
};

// Up to two keywords in a row giving one atom.
struct KeywordAtom {
  // One table row. An empty second means that the first keyword alone makes the atom.
  KeywordId first;
  std::optional<KeywordId> second;
  TypeAtomKind kind;
};

// Does not restore the cursor: with SIGNED followed by something other than INTEGER, SIGNED stays
// consumed. The caller has to rewind before trying the next row.
bool keywords_match(Cursor& in, KeywordId first, std::optional<KeywordId> second) {
  return KeywordMatcher{first}(in) && (!second || KeywordMatcher{*second}(in));
}

// TIMEZONE, or TIME ZONE.
bool time_zone(Cursor& in) {
  return choice(in, expect_kw_timezone, [](Cursor& c) { return expect_kw_time(c) && expect_kw_zone(c); });
}

// TIME or TIMESTAMP, then WITH or WITHOUT a time zone.
std::optional<TypeAtomKind> zoned_time(Cursor& in, KeywordId word, TypeAtomKind with, TypeAtomKind without) {
  // On failure the cursor may stand after the word or further on, so type_atom_keyword rewinds
  // after each call.
  if (!KeywordMatcher{word}(in)) return std::nullopt;
  const SavePoint after_word = in.save();
  if (expect_kw_with(in) && time_zone(in)) return with;
  // Goes back to just after the word, not before it. In TIME WITHOUT TIME ZONE the WITH test
  // fails, and WITHOUT must then be read with TIME already taken.
  in.rewind(after_word);
  if (expect_kw_without(in) && time_zone(in)) return without;
  return std::nullopt;
}

// The keyword atoms, ordinals 0 to 17, tried in this order.
std::optional<TypeAtomKind> type_atom_keyword(Cursor& in) {
  // The first matching row wins, so a one-keyword row placed before a two-keyword row with the
  // same first word would hide it. BOOL and BOOLEAN share a kind, as do INT and INTEGER. Keep the
  // array size equal to the number of rows, since a larger one adds zero-filled rows.
  static constexpr std::array<KeywordAtom, 15> kSimple{{
      {KeywordId::Nothing, std::nullopt, K::Nothing},
      {KeywordId::Null, std::nullopt, K::Null},
      {KeywordId::Bool, std::nullopt, K::Boolean},
      {KeywordId::Boolean, std::nullopt, K::Boolean},
      {KeywordId::Varchar, std::nullopt, K::Varchar},
      {KeywordId::String, std::nullopt, K::String},
      {KeywordId::Int, std::nullopt, K::Integer},
      {KeywordId::Integer, std::nullopt, K::Integer},
      {KeywordId::Signed, KeywordId::Integer, K::SignedInteger},
      {KeywordId::Float, std::nullopt, K::Float},
      {KeywordId::Date, std::nullopt, K::Date},
      {KeywordId::Local, KeywordId::Time, K::LocalTime},
      {KeywordId::Local, KeywordId::Datetime, K::LocalDateTime},
      {KeywordId::Zoned, KeywordId::Time, K::ZonedTime},
      {KeywordId::Zoned, KeywordId::Datetime, K::ZonedDateTime},
  }};
  const SavePoint start = in.save();
  // For ZONED DATETIME the ZONED TIME row takes ZONED and fails. The rewind gives ZONED back, and
  // the next row matches both words.
  for (const KeywordAtom& atom : kSimple) {
    if (keywords_match(in, atom.first, atom.second)) return atom.kind;
    in.rewind(start);
  }
  // TIME and TIMESTAMP have no row of their own above, so each is accepted only with a complete
  // WITH or WITHOUT time zone phrase.
  if (auto kind = zoned_time(in, KeywordId::Time, K::TimeWithTimeZone, K::TimeWithoutTimeZone)) return kind;
  in.rewind(start);
  if (auto kind = zoned_time(in, KeywordId::Timestamp, K::TimestampWithTimeZone, K::TimestampWithoutTimeZone)) {
    return kind;
  }
  in.rewind(start);
  if (expect_kw_duration(in)) return K::Duration;
  return std::nullopt;
}

// POINT, NODE, VERTEX, RELATIONSHIP, EDGE, MAP, PATH, PATHS, PROPERTY VALUE.
std::optional<TypeAtomKind> type_leaf(Cursor& in) {
  static constexpr std::array<KeywordAtom, 9> kLeaves{{
      {KeywordId::Point, std::nullopt, K::Point},
      {KeywordId::Node, std::nullopt, K::Node},
      {KeywordId::Vertex, std::nullopt, K::Vertex},
      {KeywordId::Relationship, std::nullopt, K::Relationship},
      {KeywordId::Edge, std::nullopt, K::Edge},
      {KeywordId::Map, std::nullopt, K::Map},
      {KeywordId::Path, std::nullopt, K::Path},
      {KeywordId::Paths, std::nullopt, K::Paths},
      {KeywordId::Property, KeywordId::Value, K::PropertyValue},
  }};
  // The same first-match loop as in type_atom_keyword, with a rewind after each failed row so that
  // the next one sees the same first token.
  const SavePoint start = in.save();
  for (const KeywordAtom& atom : kLeaves) {
    if (keywords_match(in, atom.first, atom.second)) return atom.kind;
    in.rewind(start);
  }
  return std::nullopt;
}

// After ANY: NODE, VERTEX, RELATIONSHIP, EDGE, MAP, PROPERTY VALUE, VALUE.
std::optional<TypeAtomKind> any_type_leaf(Cursor& in) {
  // Gives the Any kinds, so NODE here is AnyNode and not Node. VALUE with a type in angle brackets
  // is tried earlier, by any_type.
  static constexpr std::array<KeywordAtom, 7> kLeaves{{
      {KeywordId::Node, std::nullopt, K::AnyNode},
      {KeywordId::Vertex, std::nullopt, K::AnyVertex},
      {KeywordId::Relationship, std::nullopt, K::AnyRelationship},
      {KeywordId::Edge, std::nullopt, K::AnyEdge},
      {KeywordId::Map, std::nullopt, K::AnyMap},
      {KeywordId::Property, KeywordId::Value, K::AnyPropertyValue},
      {KeywordId::Value, std::nullopt, K::AnyValue},
  }};
  const SavePoint start = in.save();
  for (const KeywordAtom& atom : kLeaves) {
    if (keywords_match(in, atom.first, atom.second)) return atom.kind;
    in.rewind(start);
  }
  return std::nullopt;
}

// Takes the next token whatever it is; it must be the punctuation `kind`,
// else Punct(kind) is recorded over it.
bool punct_token(Cursor& in, PunctKind kind) {
  // The position and the token are read before the cursor advances, because the kind is tested
  // only after the token is taken. t is used only once a token is known to be there.
  const std::uint64_t start = in.pos();
  const Token* t = in.peek();
  if (!expect_any_token_check(in)) return false;
  if (t->is_punct(kind)) return true;
  // The error covers the token just taken, from start to the new position. That token stays
  // consumed, so a caller with another alternative must rewind.
  in.add_alt_error(start, ParseError{ExpectedPseudoToken{PseudoToken::of_punct(Punct{kind, 0}),
                                                         ErrorSpan{start, in.pos()}}});
  return false;
}

// < Type >
template <Mode M>
Result<M, Box<ParseType>> angle_type(Cursor& in) {
  // The inner type is a full type_rule, so unions, nullability and suffixes are allowed between
  // the brackets. It is boxed because ParseType holds parts that may themselves hold a ParseType.
  if (!punct_token(in, PunctKind::LessThan)) return fail<M, Box<ParseType>>();
  Result<M, ParseType> inner = recurse(in, type_rule<M>);
  if (!inner || !punct_token(in, PunctKind::GreaterThan)) return fail<M, Box<ParseType>>();
  return map_result<M, Box<ParseType>>(std::move(inner), [](auto t) { return Box<ParseType>(std::move(t)); });
}

// Turns the optional kind of the keyword helpers into a Result for the current mode, with no
// element type.
template <Mode M>
Result<M, AtomValue> plain_atom(std::optional<TypeAtomKind> kind) {
  if (!kind) return fail<M, AtomValue>();
  return succeed<M, AtomValue>([&] { return AtomValue{*kind, std::nullopt}; });
}

// ANY, then VALUE<T>, <T>, or a leaf; with none of them ANY alone.
template <Mode M>
Result<M, AtomValue> any_type(Cursor& in) {
  if (!expect_kw_any(in)) return fail<M, AtomValue>();
  const SavePoint after_any = in.save();
  static const PseudoToken kAnyLeaf = PseudoToken::plain(PseudoTokenKind::TypeAtomAnyLeaf);
  // VALUE with <T> comes before the leaves. Otherwise ANY VALUE<INTEGER> would match the VALUE
  // leaf and leave "<" unread. Plain ANY VALUE fails the first two alternatives and gets AnyValue
  // from the third.
  Result<M, AtomValue> tail = choice(
      in,
      [](Cursor& c) -> Result<M, AtomValue> {
        if (!expect_kw_value(c)) return fail<M, AtomValue>();
        return map_result<M, AtomValue>(angle_type<M>(c), [](auto t) { return AtomValue{K::AnyValue, std::move(t)}; });
      },
      [](Cursor& c) {
        return map_result<M, AtomValue>(angle_type<M>(c), [](auto t) { return AtomValue{K::Any, std::move(t)}; });
      },
      [](Cursor& c) { return plain_atom<M>(replacing(c, kAnyLeaf, any_type_leaf)); });
  if (tail) return tail;
  // No tail is still a valid type. The cursor returns to just after ANY, so in ANY NOT NULL the
  // words NOT NULL are left for type_part. An unfinished <T> is given back in the same way.
  in.rewind(after_any);
  return succeed<M, AtomValue>([] { return AtomValue{K::Any, std::nullopt}; });
}

template <Mode M>
Result<M, AtomValue> list_or_any_type(Cursor& in) {
  return choice(
      in,
      [](Cursor& c) -> Result<M, AtomValue> {
        // LIST and ARRAY both yield K::List, and the <T> is mandatory in this prefix form.
        if (!choice(c, expect_kw_list, expect_kw_array)) return fail<M, AtomValue>();
        return map_result<M, AtomValue>(angle_type<M>(c), [](auto t) { return AtomValue{K::List, std::move(t)}; });
      },
      [](Cursor& c) { return in_context(c, GrammarRule::TypeAtomAny, any_type<M>); });
}

template <Mode M>
Result<M, AtomValue> type_atom(Cursor& in) {
  static const PseudoToken kLeaf = PseudoToken::plain(PseudoTokenKind::TypeAtomLeaf);
  // The failed keyword tables can leave the cursor further on, so it is restored before LIST and
  // ANY are tried. Neither word is in those tables.
  const SavePoint start = in.save();
  const std::optional<TypeAtomKind> keyword =
      replacing(in, kLeaf, [](Cursor& c) { return choice(c, type_atom_keyword, type_leaf); });
  if (keyword) return plain_atom<M>(keyword);
  in.rewind(start);
  return list_or_any_type<M>(in);
}

// NOT NULL or !: true; nothing: false. Never fails.
bool type_nullability(Cursor& in) {
  // Only the presence of a match counts, so NOT NULL and ! both give true.
  return static_cast<bool>(maybe(in, [](Cursor& c) {
    return choice(c, [](Cursor& d) { return expect_kw_not(d) && expect_kw_null(d); }, expect_exclamation);
  }));
}

// LIST or ARRAY with its own nullability.
std::optional<bool> type_list_suffix(Cursor& in) {
  // The optional has two levels: std::nullopt means there is no suffix and ends the repeat in
  // type_part, while false means a suffix whose list may be null. Test for presence, not for the
  // value.
  if (!choice(in, expect_kw_list, expect_kw_array)) return std::nullopt;
  return type_nullability(in);
}

template <Mode M>
Result<M, ParseTypePart> type_part(Cursor& in) {
  // The order fixes what a NOT NULL applies to. INTEGER NOT NULL LIST ARRAY NOT NULL gives Integer
  // with not_null true and list_suffixes {false, true}: the first marker belongs to the atom, the
  // last to the ARRAY.
  Result<M, AtomValue> atom = in_context(in, GrammarRule::TypeAtom, type_atom<M>);
  if (!atom) return fail<M, ParseTypePart>();
  const bool not_null = type_nullability(in);
  auto suffixes =
      repeat(in, LoopSpec{}, [](Cursor& c) { return in_context(c, GrammarRule::TypeListSuffix, type_list_suffix); });
  // A Check result only says that the part matched, so no ParseTypePart is built. The tokens have
  // been consumed in both modes by this point.
  if constexpr (emits<M>) {
    return ParseTypePart{atom->kind, std::move(atom->element), not_null, std::move(*suffixes)};
  } else {
    return true;
  }
}

}  // namespace

// Needs at least one part. Nullability belongs to a part and not to the union: INTEGER | STRING
// NOT NULL gives two parts, and only the second has not_null set.
template <Mode M>
Result<M, ParseType> type_rule(Cursor& in) {
  auto parts =
      separated(in, LoopSpec{1}, expect_bar, [](Cursor& c) { return in_context(c, GrammarRule::TypePart, type_part<M>); });
  return map_result<M, ParseType>(std::move(parts), [](auto list) { return ParseType{std::move(list)}; });
}

// Callers in other files link to these two versions, as the template body is visible only here.
template Result<Mode::Emit, ParseType> type_rule<Mode::Emit>(Cursor& in);
template Result<Mode::Check, ParseType> type_rule<Mode::Check>(Cursor& in);

}  // namespace zarn::ql::parser
