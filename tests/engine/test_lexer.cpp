// SPDX-License-Identifier: AGPL-3.0-or-later
// Tokens and objects read from content-stream bytes.
#include "pdfparser.h"

#include <QtTest/QtTest>

using namespace pdf;
using Type = PDFLexicalAnalyzer::TokenType;
using Token = PDFLexicalAnalyzer::Token;

// The test tables keep std::vector<Token> in a QVariant. Qt can treat that vector as a meta type
// once its element type is one.
Q_DECLARE_METATYPE(Token)

namespace
{

// The position is fixed at 0, yet these tokens are compared with ones read from further on in the
// data. The tests thus count on Token equality leaving the position out.
Token token(Type type, QVariant data = QVariant())
{
    return Token{ type, std::move(data), 0 };
}
Token integer(qlonglong value)
{
    return token(Type::Integer, QVariant(value));
}
Token real(double value)
{
    return token(Type::Real, QVariant(value));
}
// Strings, names and commands all carry a QByteArray, so the type alone tells string("q") from
// command("q").
Token string(const QByteArray& value)
{
    return token(Type::String, QVariant(value));
}
Token name(const QByteArray& value)
{
    return token(Type::Name, QVariant(value));
}
Token command(const QByteArray& value)
{
    return token(Type::Command, QVariant(value));
}

// Writes each token as its type number, a colon and its data, so that a failed comparison prints
// something readable. The text can lose detail, since bytes become characters here; tokens()
// therefore compares the tokens themselves as well.
QString describe(const std::vector<Token>& tokens)
{
    QStringList parts;
    for (const Token& t : tokens)
    {
        parts << QStringLiteral("%1:%2").arg(int(t.type)).arg(t.data.toString());
    }
    return parts.join(QLatin1Char(' '));
}

// Collects tokens until EndOfFile, which is left out of the result. A PDFException from fetch()
// passes through to the test.
std::vector<Token> tokenize(const QByteArray& data)
{
    PDFLexicalAnalyzer lexer(data);
    std::vector<Token> tokens;
    for (Token t = lexer.fetch(); t.type != Type::EndOfFile; t = lexer.fetch())
    {
        tokens.push_back(t);
        // Stops a lexer that keeps giving tokens without reaching the end: after 1001 of them the
        // list goes back as it is and the comparison fails instead of the test hanging.
        if (tokens.size() > 1000)
        {
            break;
        }
    }
    return tokens;
}

}   // namespace

class TestLexer : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs tokens() once for each row that tokens_data() adds. The two are paired by the
    // _data suffix, so a renamed test must take its data function along.
    void tokens_data();
    void tokens();
    void syntaxErrors_data();
    void syntaxErrors();
    void positions();
    void inlineImageResume();
    void seekOutOfRange();
    void characterClasses();
    void objects_data();
    void objects();
    void objectErrors_data();
    void objectErrors();
    void contentWithoutReferences();
    void randomBytes();
};

// The column names and types must match those in the QFETCH lines of tokens(), as they are looked
// up at run time.
void TestLexer::tokens_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<std::vector<Token>>("expected");

    QTest::newRow("empty") << QByteArray() << std::vector<Token>{};
    QTest::newRow("only white space and comments") << QByteArray(" \t\r\n\f%comment\r\n% more\n") << std::vector<Token>{};
    QTest::newRow("integers") << QByteArray("0 123 -17 +5 007") << std::vector<Token>{ integer(0), integer(123), integer(-17), integer(5), integer(7) };
    // Digits may be missing on one side of the point. The point alone makes the number a Real:
    // "4." gives 4.0, not the integer 4.
    QTest::newRow("reals") << QByteArray("3.25 -.5 4. +0.125 -0.0")
                           << std::vector<Token>{ real(3.25), real(-0.5), real(4.0), real(0.125), real(-0.0) };
    // A 64-bit integer ends near 9.2e18 and this value is about 1.2e23, so it has to turn into a
    // Real rather than wrap around or fail.
    QTest::newRow("huge integer becomes real") << QByteArray("123456789012345678901234")
                                               << std::vector<Token>{ real(123456789012345678901234.0) };
    QTest::newRow("keywords") << QByteArray("true false null") << std::vector<Token>{ token(Type::Boolean, true), token(Type::Boolean, false), token(Type::Null) };
    // An apostrophe and a double quote are operators by themselves, and an operator may hold a
    // star or a digit: T* and d0 are one token each.
    QTest::newRow("operators") << QByteArray("q 1 0 0 1 0 0 cm BT T* ' \" d0 ET Q")
                               << std::vector<Token>{ command("q"),  integer(1),   integer(0),   integer(0), integer(1),
                                                      integer(0),    integer(0),   command("cm"), command("BT"), command("T*"),
                                                      command("'"),  command("\""), command("d0"), command("ET"), command("Q") };
    // No white space is needed next to a delimiter: the slash ends TJ and starts the name F1.
    QTest::newRow("operator glued to delimiters") << QByteArray("[(a)]TJ/F1 12 Tf")
                                                  << std::vector<Token>{ token(Type::ArrayStart), string("a"), token(Type::ArrayEnd), command("TJ"),
                                                                         name("F1"), integer(12), command("Tf") };
    // A # followed by two hex digits stands for one byte, so #20 is a space. In #G1 and #4 the two
    // digits are not there and the text is kept as it stands. A slash followed by white space is
    // the empty name.
    QTest::newRow("names") << QByteArray("/Name /A#20B /Lime#23Green /#41#42 / /a#G1 /x#4")
                           << std::vector<Token>{ name("Name"), name("A B"), name("Lime#Green"), name("AB"), name(""), name("a#G1"), name("x#4") };
    QTest::newRow("literal string escapes") << QByteArray("(a\\n\\r\\t\\b\\f\\(\\)\\\\z)")
                                            << std::vector<Token>{ string("a\n\r\t\b\f()\\z") };
    // An octal escape takes up to three digits: \101 is A, and in \1010 the last 0 is a character
    // of its own. \7 and \07 end at the first byte that is no octal digit. \777 is 511, of which
    // the low eight bits, 0xFF, remain. The expected length 8 is spelled out because the bytes
    // include a zero.
    QTest::newRow("octal escapes") << QByteArray("(\\101\\1010\\7\\07x\\0\\777)")
                                   << std::vector<Token>{ string(QByteArray("AA0\x07\x07x\0\xFF", 8)) };
    QTest::newRow("nested parentheses") << QByteArray("(a(b(c)d)e)") << std::vector<Token>{ string("a(b(c)d)e") };
    // A backslash before an end of line removes both, and CR LF counts as one end of line.
    QTest::newRow("line continuation") << QByteArray("(ab\\\ncd\\\r\nef\\\rgh)") << std::vector<Token>{ string("abcdefgh") };
    // Without a backslash, CR LF, CR and LF all become a single line feed.
    QTest::newRow("end of line in string") << QByteArray("(a\r\nb\rc\nd)") << std::vector<Token>{ string("a\nb\nc\nd") };
    QTest::newRow("unknown escape") << QByteArray("(\\q)") << std::vector<Token>{ string("q") };
    QTest::newRow("percent inside string") << QByteArray("(100%) Tj") << std::vector<Token>{ string("100%"), command("Tj") };
    // White space between hex digits is skipped. An odd last digit is filled up with 0: <414> is
    // read as 41 40, which is "A@".
    QTest::newRow("hex strings") << QByteArray("<48656c6C6f> <4 1 4\n2> <414> <>")
                                 << std::vector<Token>{ string("Hello"), string("AB"), string("A@"), string("") };
    // The four closing signs after null must split into two DictionaryEnd tokens.
    QTest::newRow("dictionary and array") << QByteArray("<</A [1 2.5] /B<</C null>>>>")
                                          << std::vector<Token>{ token(Type::DictionaryStart), name("A"), token(Type::ArrayStart), integer(1), real(2.5),
                                                                 token(Type::ArrayEnd), name("B"), token(Type::DictionaryStart), name("C"), token(Type::Null),
                                                                 token(Type::DictionaryEnd), token(Type::DictionaryEnd) };
    QTest::newRow("calculator braces") << QByteArray("{ 2 mul }") << std::vector<Token>{ command("{"), integer(2), command("mul"), command("}") };
    QTest::newRow("comment ends token") << QByteArray("12%c\n34") << std::vector<Token>{ integer(12), integer(34) };
}

void TestLexer::tokens()
{
    QFETCH(QByteArray, data);
    QFETCH(std::vector<Token>, expected);
    const std::vector<Token> actual = tokenize(data);
    // The texts are compared first because QCOMPARE prints both sides on failure. The check after
    // it is the exact one.
    QCOMPARE(describe(actual), describe(expected));
    QVERIFY(actual == expected);
}

// tokensBefore is the number of good tokens that come ahead of the fetch that must throw.
void TestLexer::syntaxErrors_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("tokensBefore");
    QTest::newRow("unterminated string") << QByteArray("1 2 (abc") << 2;
    // The inner pair is closed, the outer one is not: the lexer has to count depth, not stop at
    // the first closing parenthesis.
    QTest::newRow("unterminated nested string") << QByteArray("(a(b)") << 0;
    QTest::newRow("backslash at end") << QByteArray("(a\\") << 0;
    QTest::newRow("unterminated hex string") << QByteArray("q <4142") << 1;
    QTest::newRow("bad hex digit") << QByteArray("<41X2>") << 0;
    QTest::newRow("unbalanced parenthesis") << QByteArray("BT ) ET") << 1;
    QTest::newRow("single greater-than") << QByteArray("1 > 2") << 1;
    QTest::newRow("bad number") << QByteArray("1 2.3.4 m") << 1;
    QTest::newRow("sign only") << QByteArray("- 5") << 0;
    // PDF numbers have no exponent. The whole of 1e5 is an error, not the integer 1 followed by an
    // operator e5; the next row asks the same of 12abc.
    QTest::newRow("exponent") << QByteArray("1e5") << 0;
    QTest::newRow("number with letters") << QByteArray("12abc") << 0;
}

void TestLexer::syntaxErrors()
{
    QFETCH(QByteArray, data);
    QFETCH(int, tokensBefore);
    PDFLexicalAnalyzer lexer(data);
    for (int i = 0; i < tokensBefore; ++i)
    {
        QVERIFY(lexer.fetch().type != Type::EndOfFile);
    }
    QVERIFY_THROWS_EXCEPTION(PDFException, lexer.fetch());
    // The scan can go on after an error; it must end.
    for (int i = 0; i < 100; ++i)
    {
        try
        {
            // A fetch here may give a token or throw again, and both use up one of the 100 tries.
            // The inputs are shorter than ten bytes, so a lexer that moves on with each call gets
            // to the end long before that.
            if (lexer.fetch().type == Type::EndOfFile)
            {
                return;
            }
        }
        catch (const PDFException&)
        {
        }
    }
    QFAIL("lexer does not reach the end after an error");
}

// Tells two positions apart: getCurrentPosition() is the byte right after the last token, while
// getPos() looks past white space and comments to the start of the next one. After 12, which fills
// bytes 2 and 3, they are 4 and 5.
void TestLexer::positions()
{
    const QByteArray data("  12 /Nm %c\n (s) <<");
    PDFLexicalAnalyzer lexer(data);
    QCOMPARE(lexer.getPos(), 2);
    Token t = lexer.fetch();
    QCOMPARE(t.position, 2);
    QCOMPARE(lexer.getCurrentPosition(), 4);
    QCOMPARE(lexer.getPos(), 5);
    t = lexer.fetch();
    QCOMPARE(t.position, 5);
    // From the end of /Nm at 8, the space, the comment with its line feed and one more space are
    // passed, which leads to the parenthesis at 13.
    QCOMPARE(lexer.getPos(), 13);
    t = lexer.fetch();
    QCOMPARE(t.position, 13);
    QCOMPARE(lexer.getPos(), 17);
    t = lexer.fetch();
    QCOMPARE(t.type, Type::DictionaryStart);
    QCOMPARE(lexer.getPos(), data.size());
    QVERIFY(lexer.isAtEnd());
    QCOMPARE(lexer.fetch().type, Type::EndOfFile);
    // Fetching at the end can be repeated and keeps giving EndOfFile.
    QCOMPARE(lexer.fetch().type, Type::EndOfFile);
}

void TestLexer::inlineImageResume()
{
    // Inline image data may hold any bytes, even ones that look like white space and syntax.
    const QByteArray imageData("\x20\x0A)(<%\xFF", 7);
    const QByteArray data = QByteArray("BI /W 7 /H 1 /CS /G /BPC 8 ID ") + imageData + QByteArray("\nEI Q");
    PDFLexicalAnalyzer lexer(data);
    Token t;
    // The image's keys and values are read as ordinary tokens up to the ID command, behind which
    // the bytes are no longer syntax.
    do
    {
        t = lexer.fetch();
    } while (!(t.type == Type::Command && t.data.toByteArray() == "ID"));
    // One white-space byte follows ID, then the data.
    const qint64 dataStart = lexer.getCurrentPosition() + 1;
    // The start has to come from getCurrentPosition(). getPos() would take the space and line feed
    // that open the image data for white space and answer 32 instead of 30.
    QCOMPARE(data.mid(dataStart, imageData.size()), imageData);
    // ID ends at 29, so the data fills bytes 30 to 36 and the scan resumes at 37, on the line feed
    // before EI.
    lexer.seek(dataStart + imageData.size());
    QCOMPARE(lexer.fetch(), command("EI"));
    QCOMPARE(lexer.fetch(), command("Q"));
    QCOMPARE(lexer.fetch().type, Type::EndOfFile);
}

void TestLexer::seekOutOfRange()
{
    const QByteArray data("1 2 3");
    PDFLexicalAnalyzer lexer(data);
    QVERIFY_THROWS_EXCEPTION(PDFException, lexer.seek(-1));
    QVERIFY_THROWS_EXCEPTION(PDFException, lexer.seek(6));
    // The size of the data is still a valid target and means the end; one more, 6, throws. Seeking
    // back from the end is allowed too.
    lexer.seek(5);
    QCOMPARE(lexer.fetch().type, Type::EndOfFile);
    lexer.seek(2);
    QCOMPARE(lexer.fetch(), integer(2));
}

void TestLexer::characterClasses()
{
    // The length is given because the list starts with a zero byte, which would otherwise end the
    // literal at once.
    for (char c : QByteArray("\x00\x09\x0A\x0C\x0D\x20", 6))
    {
        QVERIFY(PDFLexicalAnalyzer::isWhitespace(c));
        QVERIFY(!PDFLexicalAnalyzer::isDelimiter(c));
    }
    for (char c : QByteArray("()<>[]{}/%"))
    {
        QVERIFY(PDFLexicalAnalyzer::isDelimiter(c));
        QVERIFY(!PDFLexicalAnalyzer::isWhitespace(c));
    }
    // These bytes may stand inside a token. 0x80 and 0xFF are negative where char is signed, so
    // the class functions must cope with values below zero.
    for (char c : QByteArray("aZ09#*'\"\x80\xFF.-+"))
    {
        QVERIFY(!PDFLexicalAnalyzer::isDelimiter(c));
        QVERIFY(!PDFLexicalAnalyzer::isWhitespace(c));
    }
}

namespace
{

// Builds the expected dictionary by the same classes the parser returns, so that whole object
// trees can be compared with ==.
PDFObject dict(std::initializer_list<std::pair<const char*, PDFObject>> entries)
{
    PDFDictionary dictionary;
    for (const auto& [key, value] : entries)
    {
        dictionary.setEntry(PDFInplaceOrMemoryString(key), value);
    }
    return PDFObject::createDictionary(std::move(dictionary));
}

// Takes an empty list as well: array({}) is the expected value for "[]".
PDFObject array(std::initializer_list<PDFObject> items)
{
    return PDFObject::createArray(PDFArray(std::vector<PDFObject>(items)));
}

PDFObject ref(PDFInteger number, PDFInteger generation)
{
    return PDFObject::createReference(PDFObjectReference(number, generation));
}

}   // namespace

// Each row gives a piece of data and the objects that repeated getObject() calls must return for
// it, in order.
void TestLexer::objects_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<std::vector<PDFObject>>("expected");

    // null is a value like the others and takes a place in the result, as a default PDFObject.
    QTest::newRow("simple") << QByteArray("1 2.5 true null (s) /N")
                            << std::vector<PDFObject>{ PDFObject::createInteger(1), PDFObject::createReal(2.5), PDFObject::createBool(true), PDFObject(),
                                                       PDFObject::createString("s"), PDFObject::createName("N") };
    // Whether an integer starts a reference shows only two tokens later. 12 0 R becomes one
    // object, while 4 5 has no R behind it and must come back as two integers, with neither lost
    // to the look ahead.
    QTest::newRow("references") << QByteArray("12 0 R [1 2 R 3] 4 5")
                                << std::vector<PDFObject>{ ref(12, 0), array({ ref(1, 2), PDFObject::createInteger(3) }), PDFObject::createInteger(4),
                                                           PDFObject::createInteger(5) };
    QTest::newRow("dictionary") << QByteArray("<< /Type /Page /Kids [3 0 R 4 0 R] /Box [0 0 612.5 792] /D << /X (y) >> >>")
                                << std::vector<PDFObject>{ dict({ { "Type", PDFObject::createName("Page") },
                                                                  { "Kids", array({ ref(3, 0), ref(4, 0) }) },
                                                                  { "Box", array({ PDFObject::createInteger(0), PDFObject::createInteger(0),
                                                                                   PDFObject::createReal(612.5), PDFObject::createInteger(792) }) },
                                                                  { "D", dict({ { "X", PDFObject::createString("y") } }) } }) };
    QTest::newRow("empty containers") << QByteArray("[] <<>>") << std::vector<PDFObject>{ array({}), dict({}) };
}

void TestLexer::objects()
{
    QFETCH(QByteArray, data);
    QFETCH(std::vector<PDFObject>, expected);
    PDFParser parser(data);
    std::vector<PDFObject> actual;
    while (!parser.isAtEnd())
    {
        actual.push_back(parser.getObject());
    }
    // Equal sizes are checked first, so the index below is valid in both lists.
    QCOMPARE(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
    {
        QVERIFY2(actual[i] == expected[i], qPrintable(QString::number(i)));
    }
}

void TestLexer::objectErrors_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("unclosed array") << QByteArray("[1 2");
    QTest::newRow("unclosed dictionary") << QByteArray("<< /A 1");
    // The closing sign stands where the value belongs and must not be taken as a null value.
    QTest::newRow("key without value") << QByteArray("<< /A >>");
    QTest::newRow("key not a name") << QByteArray("<< 1 2 >>");
    QTest::newRow("stray array end") << QByteArray("]");
    QTest::newRow("stray dictionary end") << QByteArray(">>");
    QTest::newRow("operator") << QByteArray("cm");
    // With nothing but white space left, getObject() throws; it does not return a null object that
    // could be mistaken for data.
    QTest::newRow("end of data") << QByteArray("  ");
    // Object number 0 heads the list of free objects in a PDF and cannot be referred to.
    QTest::newRow("invalid reference") << QByteArray("0 0 R");
    // A parser that goes one call deeper for each bracket would need 100000 nested calls here. It
    // has to give up with a PDFException before the stack runs out.
    QTest::newRow("deep nesting") << QByteArray(100000, '[');
}

void TestLexer::objectErrors()
{
    QFETCH(QByteArray, data);
    PDFParser parser(data);
    QVERIFY_THROWS_EXCEPTION(PDFException, parser.getObject());
}

void TestLexer::contentWithoutReferences()
{
    // In content streams "R" is no reference operator: 1 0 R stays three tokens.
    const QByteArray data("1 0 R");
    PDFParser parser(data, PDFParser::Option::NoReferences);
    QVERIFY(parser.getObject() == PDFObject::createInteger(1));
    QVERIFY(parser.getObject() == PDFObject::createInteger(0));
    // R is no object, so it is taken with fetch(), which returns the plain token.
    QCOMPARE(parser.fetch(), command("R"));
    QVERIFY(parser.isAtEnd());
}

void TestLexer::randomBytes()
{
    // Any bytes: every fetch gives a token or a PDFException, and the scan ends.
    QRandomGenerator generator(42);
    // Mostly bytes with a meaning in the syntax, plus digits and letters, so that strings, hex
    // data, names, numbers and nested containers begin often.
    const QByteArray alphabet("()<>[]{}/%\\ \n\r#01234567.-+abcdefRTjnul");
    for (int round = 0; round < 2000; ++round)
    {
        // The length runs from 0 to 199, so empty data is tried too.
        QByteArray data(int(generator.bounded(200)), Qt::Uninitialized);
        for (char& c : data)
        {
            // Odd rounds draw from all 256 byte values, even rounds from the alphabet. The fixed
            // seed above makes a failing round come back on the next run.
            c = round % 2 ? char(generator.bounded(256)) : alphabet[int(generator.bounded(int(alphabet.size())))];
        }
        PDFLexicalAnalyzer lexer(data);
        int steps = 0;
        // If each fetch uses up at least one byte, n bytes give at most n results and then
        // EndOfFile, which is n + 1 fetches. The loop allows one more, so that a lexer that is
        // stuck leaves it with steps above the bound checked below. For empty data the first fetch
        // must already be the end.
        while (steps++ <= data.size() + 1)
        {
            try
            {
                const qint64 before = lexer.getCurrentPosition();
                if (lexer.fetch().type == Type::EndOfFile)
                {
                    break;
                }
                // A token must take at least one byte, or the same place would be read forever.
                QVERIFY(lexer.getCurrentPosition() > before);
            }
            catch (const PDFException&)
            {
            }
        }
        // The data is printed in hex so that a failing input can be tried by itself.
        QVERIFY2(steps <= data.size() + 1, data.toHex().constData());
        PDFParser parser(data);
        // The parser need not reach the end here. The round asks that nothing but a PDFException
        // comes out, and 50 objects bound its time. isAtEnd() is inside the try block because it
        // may have to read ahead as well.
        for (int i = 0; i < 50; ++i)
        {
            try
            {
                if (parser.isAtEnd())
                {
                    break;
                }
                parser.getObject();
            }
            catch (const PDFException&)
            {
            }
        }
    }
}

QTEST_GUILESS_MAIN(TestLexer)
#include "test_lexer.moc"
