/*
 * Parses a small subset of WQL and evaluates its conditions against rows. The text is first cut
 * into tokens, then a recursive descent parser turns them into a column list, a class name and an
 * optional condition tree. Evaluation walks that tree for one row at a time and compares
 * properties as text, ignoring ASCII case. Parsing and evaluation share nothing but the finished
 * query, so one parsed query can be applied to many rows.
 */
#include <wmi/wql.h>

#include <ng/ascii.h>

namespace wmi {

namespace {

using ng::ascii::equalNoCase;

// Quoted texts and bare words stay distinct kinds, so a quoted 'and' is never taken for a keyword.
struct Token {
    enum class Kind { Word, Text, Symbol, End };
    Kind kind = Kind::End;
    std::string text;
};

// Splits a query into words, quoted texts and the symbols , * = <> ( ).
bool tokenize(const std::string& s, std::vector<Token>& out)
{
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (ng::ascii::isSpace(c)) {
            ++i;
        } else if (c == '\'' || c == '"') {
            // The text runs to the next quote of the same kind, so "it's" may hold the other kind.
            // There is no escape sequence, and an unclosed quote fails the whole query.
            const size_t end = s.find(c, i + 1);
            if (end == std::string::npos)
                return false;
            out.push_back({Token::Kind::Text, s.substr(i + 1, end - i - 1)});
            i = end + 1;
        } else if (c == '<' && i + 1 < s.size() && s[i + 1] == '>') {
            out.push_back({Token::Kind::Symbol, "<>"});
            i += 2;
        } else if (c == '!' && i + 1 < s.size() && s[i + 1] == '=') {
            // Both spellings of "not equal" become one symbol, so the parser has to know only <>.
            out.push_back({Token::Kind::Symbol, "<>"});
            i += 2;
        } else if (c == ',' || c == '*' || c == '=' || c == '(' || c == ')') {
            out.push_back({Token::Kind::Symbol, std::string(1, c)});
            ++i;
        } else if (ng::ascii::isAlnum(c) || c == '_' || c == '.' || c == '-') {
            // Dots and hyphens belong to words, which keeps -12 and 1.5 as single tokens.
            size_t end = i;
            while (end < s.size() &&
                   (ng::ascii::isAlnum(s[end]) || s[end] == '_' || s[end] == '.' || s[end] == '-'))
                ++end;
            out.push_back({Token::Kind::Word, s.substr(i, end - i)});
            i = end;
        } else {
            return false;
        }
    }
    // The closing End token lets the parser look at the current token without testing for the end
    // of the list.
    out.push_back({Token::Kind::End, ""});
    return true;
}

// Consumes the token list from left to right with one token of lookahead. The list must end with
// an End token, as tokenize() leaves it. A failed parse may leave the query half filled, which is
// why parseWql() hands in a local one.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    bool parse(WqlQuery& q)
    {
        if (!keyword("SELECT"))
            return false;
        if (symbol("*")) {
            // An empty column list stands for all columns; project() relies on this.
            q.columns.clear();
        } else {
            do {
                if (peek().kind != Token::Kind::Word)
                    return false;
                q.columns.push_back(take().text);
            } while (symbol(","));
        }
        if (!keyword("FROM") || peek().kind != Token::Kind::Word)
            return false;
        q.className = take().text;
        if (keyword("WHERE")) {
            q.where = orExpr();
            if (!q.where)
                return false;
        }
        // Leftover tokens, such as a second word after the class name, make the query invalid.
        return peek().kind == Token::Kind::End;
    }

private:
    const Token& peek() const { return tokens_[pos_]; }
    // Stays on the End token once it is reached, so the position never leaves the list.
    Token take() { return tokens_[pos_ < tokens_.size() - 1 ? pos_++ : pos_]; }

    bool keyword(const char* word)
    {
        // Moves on only when the word matches, so a caller can try one alternative after another.
        if (peek().kind == Token::Kind::Word && equalNoCase(peek().text, word)) {
            ++pos_;
            return true;
        }
        return false;
    }

    bool symbol(const char* s)
    {
        if (peek().kind == Token::Kind::Symbol && peek().text == s) {
            ++pos_;
            return true;
        }
        return false;
    }

    std::unique_ptr<WqlCondition> join(WqlCondition::Op op, std::unique_ptr<WqlCondition> l,
                                       std::unique_ptr<WqlCondition> r)
    {
        auto c = std::make_unique<WqlCondition>();
        c->op = op;
        c->left = std::move(l);
        c->right = std::move(r);
        return c;
    }

    // OR binds loosest because its operands are whole AND chains: a=1 OR b=2 AND c=3 becomes
    // Or(a=1, And(b=2, c=3)). Null means a syntax error and is passed up unchanged.
    std::unique_ptr<WqlCondition> orExpr()
    {
        auto left = andExpr();
        while (left && keyword("OR")) {
            auto right = andExpr();
            if (!right)
                return nullptr;
            // The tree so far becomes the left child, so a chain of equal operators groups from
            // the left.
            left = join(WqlCondition::Op::Or, std::move(left), std::move(right));
        }
        return left;
    }

    std::unique_ptr<WqlCondition> andExpr()
    {
        auto left = factor();
        while (left && keyword("AND")) {
            auto right = factor();
            if (!right)
                return nullptr;
            left = join(WqlCondition::Op::And, std::move(left), std::move(right));
        }
        return left;
    }

    // Parses either a parenthesised condition, which starts again at the loosest level, or a
    // single comparison of a property with a literal.
    std::unique_ptr<WqlCondition> factor()
    {
        if (symbol("(")) {
            auto inner = orExpr();
            if (!inner || !symbol(")"))
                return nullptr;
            return inner;
        }
        if (peek().kind != Token::Kind::Word)
            return nullptr;
        auto c = std::make_unique<WqlCondition>();
        c->property = take().text;
        if (keyword("LIKE"))
            c->op = WqlCondition::Op::Like;
        else if (symbol("="))
            c->op = WqlCondition::Op::Equal;
        else if (symbol("<>"))
            c->op = WqlCondition::Op::NotEqual;
        else
            return nullptr;
        // A literal may be quoted or a bare word, so Index = 3 and Index = '3' mean the same.
        if (peek().kind != Token::Kind::Text && peek().kind != Token::Kind::Word)
            return nullptr;
        // A LIKE pattern has to be quoted; a bare word is refused.
        if (c->op == WqlCondition::Op::Like && peek().kind != Token::Kind::Text)
            return nullptr;
        c->literal = take().text;
        return c;
    }

    std::vector<Token> tokens_;
    size_t pos_ = 0;
};

// Matches the text from ti against the pattern from pi, where % stands for any run of characters,
// even an empty one, and _ for exactly one.
bool likeFrom(const std::string& t, size_t ti, const std::string& p, size_t pi)
{
    while (pi < p.size()) {
        if (p[pi] == '%') {
            while (pi < p.size() && p[pi] == '%')
                ++pi;
            if (pi == p.size())
                return true;
            // Tries each possible end of the run that % covers. For "abab" and "%ab", position 0
            // matches "ab" but leaves text over, position 1 fails on the letter, and position 2
            // matches to the end.
            for (size_t k = ti; k <= t.size(); ++k) {
                if (likeFrom(t, k, p, pi))
                    return true;
            }
            return false;
        }
        if (ti == t.size())
            return false;
        if (p[pi] != '_' && ng::ascii::toLower(p[pi]) != ng::ascii::toLower(t[ti]))
            return false;
        ++pi;
        ++ti;
    }
    // The pattern is used up, so the text must be as well; without a trailing % there may be no
    // rest.
    return ti == t.size();
}

// The property as text for comparisons; false when the row lacks it.
bool propertyText(const Row& row, const std::string& name, std::string& out)
{
    const auto it = row.find(name);
    if (it == row.end())
        return false;
    const Value& v = it->second;
    switch (v.kind) {
    case Value::Kind::String:
        out = v.text;
        return true;
    case Value::Kind::Int32:
    case Value::Kind::UInt32:
        out = std::to_string(v.number);
        return true;
    case Value::Kind::UInt64:
        // Undoes the cast made when the value was stored, so numbers of 2^63 and above do not come
        // out negative.
        out = std::to_string(static_cast<uint64_t>(v.number));
        return true;
    case Value::Kind::Int32Array:
        // An array has no text form, so a condition on one is treated like a missing property.
        return false;
    }
    return false;
}

}  // namespace

bool parseWql(const std::string& text, WqlQuery& query)
{
    std::vector<Token> tokens;
    if (!tokenize(text, tokens))
        return false;
    // Filled separately so that the caller's query changes only on success.
    WqlQuery parsed;
    if (!Parser(std::move(tokens)).parse(parsed))
        return false;
    query = std::move(parsed);
    return true;
}

bool likeMatch(const std::string& text, const std::string& pattern)
{
    return likeFrom(text, 0, pattern, 0);
}

bool matches(const WqlCondition& c, const Row& row)
{
    switch (c.op) {
    case WqlCondition::Op::And:
        return matches(*c.left, row) && matches(*c.right, row);
    case WqlCondition::Op::Or:
        return matches(*c.left, row) || matches(*c.right, row);
    default:
        break;
    }
    std::string value;
    // A row without the property fails every comparison, even <>.
    if (!propertyText(row, c.property, value))
        return false;
    if (c.op == WqlCondition::Op::Like)
        return likeMatch(value, c.literal);
    // Numbers are compared as text too: 8 equals '8' but not '08'.
    const bool equal = equalNoCase(value, c.literal);
    return c.op == WqlCondition::Op::Equal ? equal : !equal;
}

Row project(const Row& row, const std::vector<std::string>& columns)
{
    if (columns.empty())
        return row;
    Row out;
    for (const std::string& column : columns) {
        const auto it = row.find(column);
        // A selected column that the row lacks is left out and raises no error.
        if (it != row.end())
            out.insert(*it);
    }
    return out;
}

}  // namespace wmi
