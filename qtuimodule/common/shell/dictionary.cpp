#include "dictionary.h"

#include <QChar>
#include <QDomDocument>
#include <QDomElement>
#include <QRegularExpression>
#include <cstdio>

namespace QtUI {

Dictionary::Dictionary(QObject* parent) : QObject(parent) {}

Dictionary* Dictionary::instance()
{
    // Lives until the process ends, across restarts of the application object.
    static Dictionary* dictionary = new Dictionary;
    return dictionary;
}

void Dictionary::load(const QString& languageCode, const QString& xmlText)
{
    QDomDocument document;
    QString error;
    if (!document.setContent(xmlText, false, &error)) {
        std::fprintf(stderr, "[Dictionary] : Error on parsing XML: %s\n", error.toUtf8().constData());
        return;
    }
    const QDomElement root = document.documentElement();
    for (QDomElement entry = root.firstChildElement(); !entry.isNull(); entry = entry.nextSiblingElement()) {
        // operator[] creates the language on its first entry, so an empty document adds nothing.
        m_languages[languageCode][entry.attribute(QStringLiteral("name"))] = entry.text();
    }
    // A language created here may have moved the map's nodes; re-point the current one.
    if (!m_currentLanguage.isEmpty())
        m_currentTexts = &m_languages[m_currentLanguage];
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
