/*
 * Turns a script's text into a flat list of steps, or stops with an error that names the line at
 * fault. parseScript strips each line's comment, cuts the line at semicolons, splits the pieces
 * into words and checks them against one table of commands. Steps of a repeat block are appended
 * like any others and multiplied when its end is reached. Words keep their quotes through all of
 * this; unquote takes them off later.
 */
#include "script.h"

#include <QHash>

namespace e2e {

namespace {

// Both bounds are inclusive.
struct Arity
{
    int min;
    int max;
};

// Words after the command, not counting "timeout=MS".
const QHash<QString, Arity>& commands()
{
    // Built on the first call and shared afterwards. A command missing here is refused as an
    // unknown step; repeat and end are absent because parseScript handles them before the lookup.
    static const QHash<QString, Arity> known = {
        {QStringLiteral("wait"), {1, 2}},   // SELECTOR [visible|hidden|enabled|disabled|checked|unchecked|fullscreen|active|changed]
        {QStringLiteral("click"), {1, 1}},  // SELECTOR
        {QStringLiteral("key"), {1, 1}},    // KEYS, e.g. Escape, Space, Meta+Tab
        {QStringLiteral("keydown"), {1, 1}}, // KEYS pressed and held
        {QStringLiteral("keyup"), {1, 1}},  // KEYS held, let go
        {QStringLiteral("sleep"), {1, 1}},  // MS
        {QStringLiteral("shot"), {1, 2}},   // FILE [SELECTOR]
        {QStringLiteral("texts"), {1, 2}},  // SELECTOR [TAG]
        {QStringLiteral("layout"), {1, 2}}, // SELECTOR [TAG]
        {QStringLiteral("proc"), {1, 1}},   // TAG
        {QStringLiteral("answer"), {1, 1}}, // BUTTON NAME
        {QStringLiteral("mark"), {1, 1}},   // TEXT
        {QStringLiteral("exit"), {1, 1}},   // CODE
        {QStringLiteral("signal"), {1, 1}}, // NUMBER
    };
    return known;
}

bool isNumber(const QString& word)
{
    bool ok = false;
    // The call must stand left of ok, which it sets. "abc" converts to 0 and fails only by ok, as
    // does a number too large for int; "-5" fails the comparison.
    return word.toInt(&ok) >= 0 && ok;
}

} // namespace

// For example, wait QLabel="Two words" visible gives three words, the second being QLabel="Two
// words" with its quotes. inWord keeps runs of blanks from producing empty words.
QStringList splitWords(const QString& line)
{
    QStringList words;
    QString word;
    bool quoted = false;
    bool inWord = false;
    for (const QChar c : line) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (!quoted && c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
            continue;
        }
        word += c;
        inWord = true;
    }
    if (inWord)
        words << word;
    return words;
}

QString unquote(const QString& word)
{
    // The quotes must be the first and last characters, so QLabel="x" is returned unchanged. The
    // size test keeps a lone quote from counting as both ends.
    if (word.size() >= 2 && word.startsWith(QLatin1Char('"')) && word.endsWith(QLatin1Char('"')))
        return word.mid(1, word.size() - 2);
    return word;
}

// Parsing ends at the first error, and the steps read before it stay in the result, so check error
// before using steps.
Script parseScript(const QString& text)
{
    Script script;
    // Each open repeat: where its body starts in `steps` and how often it runs.
    struct Open
    {
        int start;
        int count;
        int line;
    };
    // Used as a stack: an end closes the latest open repeat, which lets blocks nest.
    QVector<Open> open;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int n = 0; n < lines.size(); ++n) {
        QString line = lines.at(n);
        // A comment is a line that starts with '#', or a '#' between blanks outside quotes; a
        // '#' before a word is an object name.
        bool quoted = false;
        // Handled apart because the loop below wants a blank before the '#', which the first
        // character of a line cannot have.
        if (line.trimmed().startsWith(QLatin1Char('#')))
            line.clear();
        // In click #ok # press it, the first '#' touches a word and stays, while the second has
        // blanks around it and ends the line.
        for (int i = 0; i < line.size(); ++i) {
            if (line.at(i) == QLatin1Char('"'))
                quoted = !quoted;
            else if (!quoted && line.at(i) == QLatin1Char('#') && i > 0 && line.at(i - 1).isSpace()
                     && (i + 1 == line.size() || line.at(i + 1).isSpace())) {
                line.truncate(i);
                break;
            }
        }
        QStringList pieces;
        QString piece;
        // An unclosed quote leaves this true after the loop above, which would turn inside and
        // outside around below.
        quoted = false;
        for (const QChar c : line) {
            if (c == QLatin1Char('"'))
                quoted = !quoted;
            if (!quoted && c == QLatin1Char(';')) {
                pieces << piece;
                piece.clear();
            } else {
                piece += c;
            }
        }
        // The last piece has no ';' after it. A blank line or a trailing ';' adds an empty piece,
        // which is skipped for having no words.
        pieces << piece;
        // A quote has to close on the line where it opens.
        if (quoted) {
            script.error = QStringLiteral("line %1: unclosed quote").arg(n + 1);
            return script;
        }

        for (const QString& stepText : pieces) {
            QStringList words = splitWords(stepText);
            if (words.isEmpty())
                continue;
            const QString command = words.takeFirst();
            if (command == QLatin1String("repeat")) {
                if (words.size() != 1 || !isNumber(words.first())) {
                    script.error = QStringLiteral("line %1: repeat needs a count").arg(n + 1);
                    return script;
                }
                open.append({int(script.steps.size()), words.first().toInt(), n + 1});
                continue;
            }
            if (command == QLatin1String("end")) {
                if (open.isEmpty() || !words.isEmpty()) {
                    script.error = QStringLiteral("line %1: end without repeat").arg(n + 1);
                    return script;
                }
                const Open block = open.takeLast();
                // The body is copied before resize drops it. A, repeat 2, B, C, end has start 1:
                // the list shrinks to A, then grows to A B C B C. Inner blocks end first, so an
                // outer body holds them already unrolled. A count of 0 removes the body.
                const QVector<Step> body = script.steps.mid(block.start);
                script.steps.resize(block.start);
                for (int i = 0; i < block.count; ++i)
                    script.steps += body;
                continue;
            }
            const auto known = commands().constFind(command);
            if (known == commands().constEnd()) {
                script.error = QStringLiteral("line %1: unknown step %2").arg(n + 1).arg(command);
                return script;
            }
            Step step;
            step.command = command;
            step.text = stepText.trimmed();
            step.line = n + 1;
            // The timeout may stand anywhere among the words and does not count as an argument;
            // given twice, the last one holds. The 8 below is the length of "timeout=".
            for (const QString& word : words) {
                if (word.startsWith(QLatin1String("timeout="))) {
                    const QString value = word.mid(8);
                    if (!isNumber(value)) {
                        script.error = QStringLiteral("line %1: bad timeout %2").arg(n + 1).arg(value);
                        return script;
                    }
                    step.timeoutMs = value.toInt();
                } else {
                    step.args << word;
                }
            }
            if (step.args.size() < known->min || step.args.size() > known->max) {
                script.error = QStringLiteral("line %1: %2 takes %3 to %4 words")
                                   .arg(n + 1)
                                   .arg(command)
                                   .arg(known->min)
                                   .arg(known->max);
                return script;
            }
            const bool numeric = command == QLatin1String("sleep") || command == QLatin1String("exit")
                                 || command == QLatin1String("signal");
            // first() is valid because the table demands at least one word for each of these
            // commands.
            if (numeric && !isNumber(step.args.first())) {
                script.error = QStringLiteral("line %1: %2 needs a number").arg(n + 1).arg(command);
                return script;
            }
            script.steps.append(step);
        }
    }
    // A missing end shows only once the text has run out; the innermost open repeat is the one
    // named.
    if (!open.isEmpty())
        script.error = QStringLiteral("line %1: repeat without end").arg(open.last().line);
    return script;
}

} // namespace e2e
