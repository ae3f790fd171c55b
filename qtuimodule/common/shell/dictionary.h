#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

namespace QtUI {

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
    // with a "name" attribute) to the language; later entries win.
    void load(const QString& languageCode, const QString& xmlText);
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
