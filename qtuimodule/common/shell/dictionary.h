#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

namespace QtUI {

// The bounds of a dictionary document, which comes from the synchronised data and is read at
// every start, before any synchronisation could replace it. A document at a bound is read; one
// that passes a bound is refused whole, with that bound's reason, and adds nothing.
namespace DictionaryLimits {
// Bytes of a dictionary file (the built-in English is some 25 kB, a licence text included).
constexpr qint64 kMaxFileBytes = qint64(4) << 20;
// Characters of a document as written, before any entity is expanded.
constexpr qint64 kMaxDocumentChars = qint64(4) << 20;
// Elements inside one another (an entry lies two deep); the parser descends once per level.
constexpr int kMaxDepth = 64;
// Characters that declared entities expand to, over the whole document.
constexpr qint64 kMaxExpansionChars = qint64(1) << 20;
// Entities inside the value of one another: a reference to an entity whose value holds no
// reference is one level.
constexpr int kMaxEntityNesting = 16;
}  // namespace DictionaryLimits

// The texts of every loaded language and the current language chosen from the locale.
// Every visible text is a key looked up here; a key without a text shows as itself.
class Dictionary : public QObject
{
    Q_OBJECT
public:
    static Dictionary* instance();
    // The program uses instance(); a separate dictionary serves tools and tests.
    explicit Dictionary(QObject* parent = nullptr);

    // Adds the entries of a dictionary document ("resources" root, one element per entry
    // with a "name" attribute) to the language; later entries win. False, with a line on
    // standard error, for a document that does not parse or passes a bound.
    bool load(const QString& languageCode, const QString& xmlText);
    // Why a dictionary document passes a bound of DictionaryLimits; empty when it does not.
    static QString boundsRefusal(const QString& xmlText);
    QStringList languageCodes() const;
    bool hasLanguage(const QString& code) const;
    bool isEmpty() const;
    // Selects the first loaded code that equals the locale's tag or contains its primary
    // subtag; "en" otherwise.
    void setLanguage(const QString& localeName);
    QString translate(const QString& key, const QStringList& arguments) const;

    QString currentLanguage() const { return m_currentLanguage; }

signals:
    void dictionaryLoaded();

private:
    using Texts = QMap<QString, QString>;
    QMap<QString, Texts> m_languages;
    const Texts* m_currentTexts = nullptr;
    QString m_currentLanguage;
};

// The text to show for a key, with "%s" / "%1$s" placeholders filled from the arguments.
QString translate(const QString& key, const QStringList& arguments = QStringList());

// A text to store that is shown later in the language of that moment: the key of a text with
// a placeholder, ": ", and what fills the placeholder.
QString keyedText(const QString& key, const QString& detail);
// The text to show for a stored text: a keyed one gets its key's text with the detail filled
// in; any other is translated as a key.
QString translateStored(const QString& text);

}  // namespace QtUI
