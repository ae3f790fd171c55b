// Dictionary loading, language choice and the placeholder rules of translate.

#include "dictionary.h"
#include "streamcapture.h"

#include <QDomDocument>
#include <QSignalSpy>
#include <QtTest>

using QtUI::Dictionary;

namespace {

// The entries go in unescaped, so callers can pass raw markup such as comments, nested elements or
// an entry without a name. An empty string gives a root with no entries.
QString doc(const QString& entries)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><resources>") + entries
           + QStringLiteral("</resources>");
}

// Key and text are escaped, so quotes and angle brackets reach the dictionary as characters. The
// two-argument arg() fills both places in one pass. With two chained calls, a key holding "%2"
// would be filled in by the second one.
QString entry(const QString& key, const QString& text)
{
    return QStringLiteral("<string name=\"%1\">%2</string>").arg(key.toHtmlEscaped(), text.toHtmlEscaped());
}

// A document whose one entry holds `levels` elements inside one another around its text.
QString nested(int levels)
{
    // With levels = 2 the entry holds <b><b>a</b></b>, which makes four levels together with the
    // root and the entry.
    return doc(QStringLiteral("<string name=\"A\">") + QStringLiteral("<b>").repeated(levels) + QStringLiteral("a")
               + QStringLiteral("</b>").repeated(levels) + QStringLiteral("</string>"));
}

// A document that declares `declarations` and whose entry "A" holds `text`.
QString declaring(const QString& declarations, const QString& text, const QString& rootAttributes = QString())
{
    // The text is not escaped, so that references such as &e; stay references. The root attributes
    // follow the element's name directly and must bring their own leading space.
    return QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE resources [") + declarations
           + QStringLiteral("]><resources") + rootAttributes + QStringLiteral("><string name=\"A\">") + text
           + QStringLiteral("</string></resources>");
}

// A chain of `count` entities, each the next one twice; the last is "x".
QString chain(int count)
{
    // For count = 3 this declares e0 as "&e1;&e1;", e1 as "&e2;&e2;" and e2 as "x", so &e0;
    // expands to four x. In general the result has 2^(count - 1) characters.
    QString declarations;
    for (int i = 0; i < count; ++i) {
        // One arg() call replaces both occurrences of %1, so each value names the same next entity
        // twice.
        const QString value = i + 1 < count ? QStringLiteral("&e%1;&e%1;").arg(i + 1) : QStringLiteral("x");
        declarations += QStringLiteral("<!ENTITY e%1 \"%2\">").arg(i).arg(value);
    }
    return declarations;
}

}  // namespace

// Most slots build a Dictionary of their own, load small documents made by the helpers above,
// choose a language and compare what translate returns. The slots for the free functions use the
// shared instance instead, where entries loaded by one slot are still present in the next.
// Refusals and parse errors are checked through captured standard error.
class TestDictionary : public QObject
{
    Q_OBJECT
private slots:
    void translateBeforeLanguageGivesKey();
    void translate_data();
    void translate();
    void setLanguage_data();
    void setLanguage();
    void loadMergesAndLaterEntryWins();
    void loadIgnoresBrokenDocument();
    void emptyRootAddsNoLanguage();
    void freeFunctionUsesSingleton();
    void storedTexts_data();
    void storedTexts();
    void messagesOnStandardError_data();
    void messagesOnStandardError();
    void boundsRefuseTheWholeDocument_data();
    void boundsRefuseTheWholeDocument();
};

// Loading alone selects no language. Until setLanguage is called, even a loaded key comes back as
// itself, and arguments are ignored.
void TestDictionary::translateBeforeLanguageGivesKey()
{
    Dictionary d;
    d.load("en", doc(entry("OK", "Okay")));
    QCOMPARE(d.translate("OK", {}), QStringLiteral("OK"));
    QCOMPARE(d.translate("Missing", {"x"}), QStringLiteral("Missing"));
}

void TestDictionary::translate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "Hello" << QStringList() << "Hello";
    QTest::newRow("numbered with doubled percent")
        << "Synchronizing files %1$s%% (%2$s / %3$s MB)" << QStringList{"37", "111", "300"}
        << "Synchronizing files 37%% (111 / 300 MB)";
    QTest::newRow("single placeholder") << "The following error occured while synchronizing: %s" << QStringList{"x"}
                                        << "The following error occured while synchronizing: x";
    // Placeholders without a number all take the first argument; they do not step through the
    // list.
    QTest::newRow("%s twice, one argument") << "%s and %s" << QStringList{"a"} << "a and a";
    QTest::newRow("only second placeholder") << "size %2$s" << QStringList{"a", "b"} << "size b";
    QTest::newRow("more arguments than placeholders") << "%1$s" << QStringList{"a", "b"} << "a";
    // After the C++ escapes, the text has a backslash before each of the three quote characters,
    // the typographic one included. Those backslashes are dropped.
    QTest::newRow("escaped quotes") << "It\\'s \\\"ok\\\" \\\u2019" << QStringList() << "It's \"ok\" \u2019";
    QTest::newRow("tabs dropped") << "a\tb\t" << QStringList() << "ab";
    // The text holds a backslash and the letter n, and both stay: no line break is made of them.
    QTest::newRow("backslash n stays") << "a\\nb" << QStringList() << "a\\nb";
}

void TestDictionary::translate()
{
    QFETCH(QString, text);
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    Dictionary d;
    // The second entry exists but has an empty text. It must give its key, just like a key that
    // was never loaded.
    d.load("en", doc(entry("Key", text) + entry("Empty", "")));
    d.setLanguage("en_US");
    QCOMPARE(d.translate("Key", arguments), expected);
    QCOMPARE(d.translate("Empty", arguments), QStringLiteral("Empty"));
    QCOMPARE(d.translate("Missing", arguments), QStringLiteral("Missing"));
}

void TestDictionary::setLanguage_data()
{
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("okText");

    // From en_GB only "en" is searched for, so the plain "en" met first is chosen although "en-GB"
    // would fit more closely.
    QTest::newRow("first containing primary subtag wins") << QStringList{"de", "en", "en-GB"} << "en_GB" << "en"
                                                          << "OK-en";
    QTest::newRow("exact tag") << QStringList{"de", "hu"} << "hu_HU" << "hu" << "OK-hu";
    QTest::newRow("no match keeps en") << QStringList{"en", "hu"} << "ru_RU" << "en" << "OK-en";
    // The current language still becomes "en", but without any text for it the key itself is
    // returned.
    QTest::newRow("no en loaded") << QStringList{"hu"} << "ru_RU" << "en" << "OK";
    // A loaded code only has to contain the tag: "pt" is found in "pt-BR", and the full loaded
    // code becomes the current language.
    QTest::newRow("tag without country") << QStringList{"en", "pt-BR"} << "pt" << "pt-BR" << "OK-pt-BR";
}

void TestDictionary::setLanguage()
{
    QFETCH(QStringList, codes);
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    QFETCH(QString, okText);
    Dictionary d;
    for (const QString& code : codes)
        d.load(code, doc(entry("OK", "OK-" + code)));
    // The spy is created after the loads, so the count covers setLanguage alone.
    QSignalSpy loaded(&d, &Dictionary::dictionaryLoaded);
    d.setLanguage(locale);
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(d.currentLanguage(), expected);
    QCOMPARE(d.translate("OK", {}), okText);
    // This holds for the rows that load no "en" document too, such as "de" with "hu".
    QVERIFY(d.hasLanguage("en"));
}

void TestDictionary::loadMergesAndLaterEntryWins()
{
    Dictionary d;
    // The same key twice in one document is no error, and the later text replaces the earlier one.
    d.load("en", doc(entry("A", "first") + entry("A", "second") + entry("B", "b")));
    d.setLanguage("en");
    QCOMPARE(d.translate("A", {}), QStringLiteral("second"));
    // A second document for the current language merges into it at once.
    d.load("en", doc(entry("B", "b2") + entry("C", "c")));
    QCOMPARE(d.translate("B", {}), QStringLiteral("b2"));
    QCOMPARE(d.translate("C", {}), QStringLiteral("c"));
    // Nested text and comments: the element's whole text, comments skipped.
    d.load("en", doc("<string name=\"D\">x<!-- note -->y<i>z</i></string><string>nameless</string>"));
    QCOMPARE(d.translate("D", {}), QStringLiteral("xyz"));
    // An entry without a name attribute is stored under the empty key, not skipped.
    QCOMPARE(d.translate("", {}), QStringLiteral("nameless"));
}

void TestDictionary::loadIgnoresBrokenDocument()
{
    Dictionary d;
    d.load("en", doc(entry("A", "a")));
    // Neither the cut-off document nor the null string below may change anything: the earlier "en"
    // text survives and "de" is not listed as a language.
    d.load("en", "<resources><string name=\"A\">broken");
    d.load("de", QString());
    QCOMPARE(d.languageCodes(), QStringList{"en"});
    d.setLanguage("en");
    QCOMPARE(d.translate("A", {}), QStringLiteral("a"));
}

// A well-formed document without entries counts as nothing loaded. Choosing a language on an empty
// dictionary then sends no signal, and keys are returned as they are.
void TestDictionary::emptyRootAddsNoLanguage()
{
    Dictionary d;
    d.load("fr", doc(QString()));
    QVERIFY(d.isEmpty());
    QSignalSpy loaded(&d, &Dictionary::dictionaryLoaded);
    d.setLanguage("fr_FR");
    QCOMPARE(loaded.count(), 0);
    QCOMPARE(d.translate("OK", {}), QStringLiteral("OK"));
}

void TestDictionary::freeFunctionUsesSingleton()
{
    // These entries stay in the shared instance after the slot ends, so later slots that use it
    // see them as well.
    Dictionary::instance()->load("en", doc(entry("Greeting", "Hello %s")));
    Dictionary::instance()->setLanguage("en_US");
    QCOMPARE(QtUI::translate("Greeting", {"Ann"}), QStringLiteral("Hello Ann"));
    QCOMPARE(QtUI::translate("not a key"), QStringLiteral("not a key"));
    QCOMPARE(QtUI::translate(QString()), QString());
}

// A stored text is a key, a separator and a detail, put into words only when it is shown. If the
// part before the separator is not a key whose text has a place for the detail, the stored text is
// shown unchanged.
void TestDictionary::storedTexts_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("keyed text") << QtUI::keyedText("Unreadable", "end of string") << "Not read: end of string.";
    QTest::newRow("detail with the separator and a placeholder")
        << QtUI::keyedText("Unreadable", "line 2: %1") << "Not read: line 2: %1.";
    // With no detail to insert, the placeholder %s of the entry is shown as %1.
    QTest::newRow("a key alone") << "Unreadable" << "Not read: %1.";
    // "Width" does have a translation, but one without a placeholder. Using it would lose the
    // detail.
    QTest::newRow("head a key without a placeholder") << "Width: too large" << "Width: too large";
    QTest::newRow("head no key") << "clBuildProgram: -11" << "clBuildProgram: -11";
    // The whole text is tried as a key before it is split, so a key may contain the separator
    // itself.
    QTest::newRow("whole text a key") << "Failed: at start" << "Failed early";
    QTest::newRow("separator first") << ": Unreadable" << ": Unreadable";
}

void TestDictionary::storedTexts()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    Dictionary::instance()->load("en", doc(entry("Unreadable", "Not read: %s.") + entry("Width", "Breite")
                                           + entry("Failed: at start", "Failed early")));
    Dictionary::instance()->setLanguage("en_US");
    QCOMPARE(QtUI::translateStored(stored), shown);
}

void TestDictionary::messagesOnStandardError_data()
{
    QTest::addColumn<QString>("document");  // loaded into "en" first; null: nothing loaded
    QTest::addColumn<QByteArray>("expected");

    const QString broken = QStringLiteral("<resources><string name=\"A\">broken");
    QString parserError;
    // The expected message is taken from the parser itself, so the test does not depend on the
    // wording of the Qt in use.
    QVERIFY(!QDomDocument().setContent(broken, false, &parserError));
    QVERIFY(!parserError.isEmpty());
    // Two lines are expected: one from the failed load and one from setLanguage, which finds the
    // dictionary still empty.
    QTest::newRow("document that does not parse")
        << broken << QByteArray("[Dictionary] : Error on parsing XML: ") + parserError.toUtf8() + "\n"
                         + "[Dictionary] : Empty dictionary.\n";
    QString emptyError;
    // QString("") is empty but not null. The difference matters here, because a null document
    // means that load is not called at all.
    QVERIFY(!QDomDocument().setContent(QString(""), false, &emptyError));
    QTest::newRow("empty text") << QString("") << QByteArray("[Dictionary] : Error on parsing XML: ") + emptyError.toUtf8() + "\n"
                                                 + "[Dictionary] : Empty dictionary.\n";
    QTest::newRow("language chosen before any is loaded") << QString() << QByteArray("[Dictionary] : Empty dictionary.\n");
    QTest::newRow("good document and language") << doc(entry("A", "a")) << QByteArray();
}

void TestDictionary::messagesOnStandardError()
{
    QFETCH(QString, document);
    QFETCH(QByteArray, expected);
    Dictionary d;
    StreamCapture capture(stderr);
    // Testing isEmpty() instead would skip the load in the "empty text" row and lose its parse
    // error.
    if (!document.isNull())
        d.load("en", document);
    d.setLanguage("en_US");
    QCOMPARE(capture.finish(), expected);
}

void TestDictionary::boundsRefuseTheWholeDocument_data()
{
    namespace limits = QtUI::DictionaryLimits;
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("refusal");  // empty: the document loads and "A" reads `text`
    QTest::addColumn<QString>("text");

    const QString big = QStringLiteral("x").repeated(4000);
    // A single entity of 4000 characters lets a short document expand to a huge one: each use
    // costs three characters in the source.
    const QString bomb = QStringLiteral("<!ENTITY e \"") + big + QStringLiteral("\">");
    const QString tooDeep = QStringLiteral("elements nest deeper than %1 levels").arg(limits::kMaxDepth);
    const QString tooMuch = QStringLiteral("entities expand to more than %1 characters").arg(limits::kMaxExpansionChars);

    // The root and the entry are two levels of the bound.
    QTest::newRow("elements at the nesting bound") << nested(limits::kMaxDepth - 2) << QString() << "a";
    QTest::newRow("elements one level past it") << nested(limits::kMaxDepth - 1) << tooDeep << QString();
    QTest::newRow("50000 nested elements") << nested(50000) << tooDeep << QString();
    QTest::newRow("an entity used a few times")
        << declaring(QStringLiteral("<!ENTITY app \"Corventa\">"), QStringLiteral("&app; &amp; &app;")) << QString()
        << "Corventa & Corventa";
    // The integer division rounds down, so the expansion comes as close to the bound as whole uses
    // of 4000 characters allow without passing it.
    QTest::newRow("entities up to the expansion bound")
        << declaring(bomb, QStringLiteral("&e;").repeated(int(limits::kMaxExpansionChars / 4000))) << QString()
        << big.repeated(int(limits::kMaxExpansionChars / 4000));
    // That would be 1,200,000,000 characters if it were expanded in full.
    QTest::newRow("4000 characters used 300000 times")
        << declaring(bomb, QStringLiteral("&e;").repeated(300000)) << tooMuch << QString();
    // Expansion in attribute values counts towards the same bound, even though the entry's own
    // text is a single letter.
    QTest::newRow("the same in the root's attribute")
        << declaring(bomb, QStringLiteral("a"), QStringLiteral(" n=\"") + QStringLiteral("&e;").repeated(300000) + "\"")
        << tooMuch << QString();
    // A chain of n entities gives 2^(n - 1) characters, so the expected 1 << 15 belongs to a bound
    // of 16. If the bound changes, this number has to change with it.
    QTest::newRow("entities nested at the bound") << declaring(chain(limits::kMaxEntityNesting), QStringLiteral("&e0;"))
                                                  << QString() << QStringLiteral("x").repeated(1 << 15);
    QTest::newRow("entities nested one level past it")
        << declaring(chain(limits::kMaxEntityNesting + 1), QStringLiteral("&e0;"))
        << QStringLiteral("entities nest deeper than %1 levels").arg(limits::kMaxEntityNesting) << QString();
    // The character references turn into angle brackets when p is declared, so expanding %p;
    // declares the entity h. A scan of the document's literal declarations would not find it.
    QTest::newRow("an entity declared by a parameter entity")
        << declaring(QStringLiteral("<!ENTITY % p \"&#60;!ENTITY h 'hidden'&#62;\"> %p;"), QStringLiteral("&h;"))
        << "an entity is declared by the expansion of another" << QString();
    // The text alone is as long as the bound, and the markup around it takes the document past it.
    QTest::newRow("a document past the length bound")
        << doc(entry("A", QStringLiteral("x").repeated(int(limits::kMaxDocumentChars))))
        << QStringLiteral("the document is longer than %1 characters").arg(limits::kMaxDocumentChars) << QString();
}

void TestDictionary::boundsRefuseTheWholeDocument()
{
    QFETCH(QString, document);
    QFETCH(QString, refusal);
    QFETCH(QString, text);
    Dictionary d;
    StreamCapture capture(stderr);
    const bool loaded = d.load("en", document);
    // The capture ends before the checks, so it holds just what load printed.
    const QByteArray printed = capture.finish();
    if (!refusal.isEmpty()) {
        QVERIFY(!loaded);
        // A refused document leaves nothing behind, not even the entries that came before the
        // offending part.
        QVERIFY(d.isEmpty());
        QCOMPARE(QString::fromUtf8(printed), QStringLiteral("[Dictionary] : Dictionary refused, language en: ") + refusal
                                                 + QLatin1Char('\n'));
        return;
    }
    // If the load fails unexpectedly, the captured refusal becomes the failure message.
    QVERIFY2(loaded, printed.constData());
    QVERIFY(printed.isEmpty());
    d.setLanguage("en_US");
    QCOMPARE(d.translate("A", {}), text);
}

// A core application is enough, since these tests create no windows.
QTEST_GUILESS_MAIN(TestDictionary)
#include "tst_dictionary.moc"
