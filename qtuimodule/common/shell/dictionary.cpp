#include "dictionary.h"

#include <QChar>
#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QXmlDefaultHandler>
#include <cstdio>

namespace QtUI {

namespace {

namespace limits = DictionaryLimits;

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.')
        || c == QLatin1Char(':') || c.unicode() >= 0x80;
}

// The entities a document declares and what its references to them expand to, measured from
// the text before it is parsed: the parser expands a run of text or an attribute value whole
// before its handler sees it, so a count during the parse would come too late. A parameter
// entity is known as "%" and its name. References are counted wherever they are written (in a
// comment too), which can only count more than the parser expands.
class EntityBounds
{
public:
    explicit EntityBounds(const QString& text)
    {
        static const QRegularExpression declaration(
            QStringLiteral("<!ENTITY\\s+(%\\s+)?([^\\s%&;\"'<>]+)\\s+(\"[^\"]*\"|'[^']*')"));
        for (auto it = declaration.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            const QString quoted = match.captured(3);
            const QString name = (match.capturedLength(1) > 0 ? QStringLiteral("%") : QString()) + match.captured(2);
            declared[name].append(quoted.mid(1, quoted.size() - 2));
        }
    }

    // Whether the parser's declaration of an entity was found in the text; one declared by
    // the expansion of another would escape the count.
    bool isKnown(const QString& name) const
    {
        return declared.contains(name) || declared.contains(QLatin1Char('%') + name);
    }

    QString refusal(const QString& text)
    {
        if (declared.isEmpty())
            return QString();
        qint64 total = 0;
        for (int i = 0; i < text.size(); ++i) {
            const QString name = referenceAt(text, i);
            if (name.isEmpty() || !declared.contains(name))
                continue;
            const Expansion expansion = expand(name, 1);
            if (expansion.nesting > limits::kMaxEntityNesting)
                return QStringLiteral("entities nest deeper than %1 levels").arg(limits::kMaxEntityNesting);
            total = qMin(total + expansion.size, kOver);
            if (total > limits::kMaxExpansionChars)
                return QStringLiteral("entities expand to more than %1 characters").arg(limits::kMaxExpansionChars);
        }
        return QString();
    }

private:
    struct Expansion
    {
        qint64 size = 0;  // characters, at most kOver
        int nesting = 0;  // past the bound kTooDeep
    };

    static constexpr qint64 kOver = limits::kMaxExpansionChars + 1;
    static constexpr int kTooDeep = limits::kMaxEntityNesting + 1;

    // The entity named by a reference that starts at i ("&name;" or "%name;"), with i moved to
    // its ';'; empty when none starts there.
    static QString referenceAt(const QString& text, int& i)
    {
        const QChar mark = text.at(i);
        if (mark != QLatin1Char('&') && mark != QLatin1Char('%'))
            return QString();
        int end = i + 1;
        while (end < text.size() && isNameChar(text.at(end)))
            ++end;
        if (end == i + 1 || end >= text.size() || text.at(end) != QLatin1Char(';'))
            return QString();
        const QString name = (mark == QLatin1Char('%') ? QStringLiteral("%") : QString()) + text.mid(i + 1, end - i - 1);
        i = end;
        return name;
    }

    // Of a name declared twice the larger expansion counts, whichever the parser keeps. An
    // entity met again inside its own expansion never ends, as one too deep.
    Expansion expand(const QString& name, int nesting)
    {
        const auto known = expansions.constFind(name);
        if (known != expansions.constEnd())
            return known.value();
        if (nesting > limits::kMaxEntityNesting || expanding.contains(name))
            return Expansion{0, kTooDeep};
        expanding.insert(name);
        Expansion result;
        for (const QString& value : declared.value(name)) {
            Expansion inner;
            for (int i = 0; i < value.size() && inner.size < kOver && inner.nesting <= limits::kMaxEntityNesting; ++i) {
                const QString reference = referenceAt(value, i);
                if (reference.isEmpty() || !declared.contains(reference)) {
                    ++inner.size;
                    continue;
                }
                const Expansion nested = expand(reference, nesting + 1);
                inner.size += nested.size;
                inner.nesting = qMax(inner.nesting, nested.nesting);
            }
            result.size = qMin(qMax(result.size, inner.size), kOver);
            result.nesting = qMin(qMax(result.nesting, inner.nesting + 1), kTooDeep);
        }
        expanding.remove(name);
        expansions.insert(name, result);
        return result;
    }

    QHash<QString, QStringList> declared;
    QHash<QString, Expansion> expansions;
    QSet<QString> expanding;
};

// QXmlSimpleReader is deprecated, but it is the parser behind QDomDocument, so it nests, expands
// and fails exactly where the document's own parse would.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED

// Follows the parse to the first bound passed, where it stops: deeper than that the parser, and
// the document's tree after it, would descend without end.
class NestingBounds : public QXmlDefaultHandler
{
public:
    explicit NestingBounds(const EntityBounds& entities) : entities(entities) {}

    bool startElement(const QString&, const QString&, const QString&, const QXmlAttributes&) override
    {
        if (++depth > limits::kMaxDepth)
            refusal = QStringLiteral("elements nest deeper than %1 levels").arg(limits::kMaxDepth);
        return refusal.isNull();
    }
    bool endElement(const QString&, const QString&, const QString&) override
    {
        --depth;
        return true;
    }
    bool internalEntityDecl(const QString& name, const QString&) override
    {
        if (!entities.isKnown(name))
            refusal = QStringLiteral("an entity is declared by the expansion of another");
        return refusal.isNull();
    }

    QString refusal;

private:
    const EntityBounds& entities;
    int depth = 0;
};

QString nestingRefusal(const QString& text, const EntityBounds& entities)
{
    NestingBounds bounds(entities);
    QXmlInputSource source;
    source.setData(text);
    QXmlSimpleReader reader;
    reader.setFeature(QStringLiteral("http://xml.org/sax/features/namespaces"), false);
    reader.setFeature(QStringLiteral("http://xml.org/sax/features/namespace-prefixes"), true);
    reader.setFeature(QStringLiteral("http://trolltech.com/xml/features/report-whitespace-only-CharData"), false);
    reader.setContentHandler(&bounds);
    reader.setDeclHandler(&bounds);
    reader.setErrorHandler(&bounds);
    // A document that does not parse is left to the document's own parse, which reports it.
    reader.parse(&source);
    return bounds.refusal;
}

QT_WARNING_POP

}  // namespace

Dictionary::Dictionary(QObject* parent) : QObject(parent) {}

Dictionary* Dictionary::instance()
{
    // Lives until the process ends, across restarts of the application object.
    static Dictionary* dictionary = new Dictionary;
    return dictionary;
}

QString Dictionary::boundsRefusal(const QString& xmlText)
{
    if (xmlText.size() > limits::kMaxDocumentChars)
        return QStringLiteral("the document is longer than %1 characters").arg(limits::kMaxDocumentChars);
    EntityBounds entities(xmlText);
    const QString expansion = entities.refusal(xmlText);
    return expansion.isEmpty() ? nestingRefusal(xmlText, entities) : expansion;
}

bool Dictionary::load(const QString& languageCode, const QString& xmlText)
{
    const QString refusal = boundsRefusal(xmlText);
    if (!refusal.isEmpty()) {
        std::fprintf(stderr, "[Dictionary] : Dictionary refused, language %s: %s\n",
                     languageCode.toUtf8().constData(), refusal.toUtf8().constData());
        return false;
    }
    QDomDocument document;
    QString error;
    if (!document.setContent(xmlText, false, &error)) {
        std::fprintf(stderr, "[Dictionary] : Error on parsing XML: %s\n", error.toUtf8().constData());
        return false;
    }
    const QDomElement root = document.documentElement();
    for (QDomElement entry = root.firstChildElement(); !entry.isNull(); entry = entry.nextSiblingElement()) {
        // operator[] creates the language on its first entry, so an empty document adds nothing.
        m_languages[languageCode][entry.attribute(QStringLiteral("name"))] = entry.text();
    }
    // A language created here may have moved the map's nodes; re-point the current one.
    if (!m_currentLanguage.isEmpty())
        m_currentTexts = &m_languages[m_currentLanguage];
    return true;
}

QStringList Dictionary::languageCodes() const
{
    return m_languages.keys();
}

bool Dictionary::hasLanguage(const QString& code) const
{
    return m_languages.contains(code);
}

bool Dictionary::isEmpty() const
{
    return m_languages.isEmpty();
}

void Dictionary::setLanguage(const QString& localeName)
{
    if (m_languages.isEmpty()) {
        std::fprintf(stderr, "[Dictionary] : Empty dictionary.\n");
        return;
    }
    const QString english = QStringLiteral("en");
    m_currentLanguage = english;
    m_currentTexts = &m_languages[english];

    QString tag = localeName;
    tag.replace(QLatin1Char('_'), QLatin1Char('-'));
    const QString primary = tag.section(QLatin1Char('-'), 0, 0);
    for (auto it = m_languages.cbegin(); it != m_languages.cend(); ++it) {
        if (it.key() == tag || it.key().contains(primary)) {
            m_currentLanguage = it.key();
            m_currentTexts = &it.value();
            break;
        }
    }
    emit dictionaryLoaded();
}

QString Dictionary::translate(const QString& key, const QStringList& arguments) const
{
    if (m_currentLanguage.isEmpty() || !m_currentTexts)
        return key;
    const auto found = m_currentTexts->constFind(key);
    if (found == m_currentTexts->cend() || found->isEmpty())
        return key;

    QString text = *found;
    text.replace(QStringLiteral("\\'"), QStringLiteral("'"));
    text.replace(QStringLiteral("\\") + QChar(0x2019), QString(QChar(0x2019)));
    text.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    text.remove(QLatin1Char('\t'));
    text.replace(QStringLiteral("%s"), QStringLiteral("%1"));
    text.remove(QStringLiteral("$s"));

    for (int i = 0; i < arguments.size(); ++i) {
        // QString::arg fills the lowest-numbered placeholder; skip an argument whose number
        // the text lacks so a text with only "%2" still gets the second argument.
        if (text.contains(QLatin1Char('%') + QString::number(i + 1)))
            text = text.arg(arguments.at(i));
    }
    return text;
}

QString translate(const QString& key, const QStringList& arguments)
{
    return Dictionary::instance()->translate(key, arguments);
}

namespace {
const QString kDetailSeparator = QStringLiteral(": ");
}

QString keyedText(const QString& key, const QString& detail)
{
    return key + kDetailSeparator + detail;
}

QString translateStored(const QString& text)
{
    // A text that only looks keyed (a test's own "name: reason") keeps its words: its head must
    // be a key whose text has a placeholder.
    const int separator = text.indexOf(kDetailSeparator);
    if (separator > 0) {
        const QString key = text.left(separator);
        const QString bare = translate(key);
        if (bare != key && bare.contains(QLatin1String("%1")))
            return translate(key, {text.mid(separator + kDetailSeparator.size())});
    }
    return translate(text);
}

}  // namespace QtUI
