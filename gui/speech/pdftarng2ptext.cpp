// SPDX-License-Identifier: AGPL-3.0-or-later
// Text preparation (normalisation, tokens, sentences) and the phonemizer that ties the rules together.
#include "pdftarng2p.h"
#include "pdftarnnumberwords.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <algorithm>
#include <optional>

namespace pdfviewer
{

namespace
{

// Groups of the token expression, in the order they are tried.
enum TokenGroup
{
    DottedGroup = 1,
    NumberGroup,
    WordGroup,
    PunctuationGroup,
    SymbolGroup
};

const QRegularExpression& tokenExpression()
{
    static const QRegularExpression expression(QStringLiteral("(?<dotted>\\b(?:[A-Za-z]\\.){2,})"
                                                              "|(?<number>\\$?(?:(?<![A-Za-z0-9])-)?\\d+(?:,\\d{3})*(?:\\.\\d+)*(?:st|nd|rd|th|s|'s)?(?![A-Za-z]))"
                                                              "|(?<word>[A-Za-z]+(?:'[A-Za-z]+)*'?)"
                                                              "|(?<punct>[;:,.!?—…\"“”()])"
                                                              "|(?<symbol>[%&+@])"));
    return expression;
}

const QHash<QString, QString>& directReplacements()
{
    static const QHash<QString, QString> table = { { "Twp", "township" }, { "TWP", "township" }, { "Boro", "borough" }, { "BORO", "borough" } };
    return table;
}

const QHash<QString, QString>& abbreviations()
{
    static const QHash<QString, QString> table = {
        { "Dr", "doctor" },      { "Mr", "mister" },      { "Mrs", "missus" },     { "Ms", "miz" },        { "St", "street" },
        { "Ave", "avenue" },     { "Rd", "road" },        { "Blvd", "boulevard" }, { "Hwy", "highway" },   { "Rt", "route" },
        { "Dept", "department" }, { "Co", "company" },    { "Lt", "lieutenant" },  { "Capt", "captain" },  { "Art", "article" },
        { "Sgt", "sergeant" },   { "Asst", "assistant" }, { "Chf", "chief" },      { "etc", "et cetera" }, { "vs", "versus" },
        { "approx", "approximately" }, { "Jan", "January" }, { "Feb", "February" }, { "Mar", "March" },   { "Apr", "April" },
        { "Aug", "August" },     { "Sept", "September" }, { "Sep", "September" },  { "Sec", "section" },   { "Oct", "October" },
        { "Nov", "November" },   { "Dec", "December" },   { "Mon", "Monday" },     { "Tue", "Tuesday" },   { "Wed", "Wednesday" },
        { "Thu", "Thursday" },   { "Fri", "Friday" },     { "Sat", "Saturday" },   { "Sun", "Sunday" },    { "Jr", "junior" },
        { "Sr", "senior" },      { "Pg", "page" },        { "pg", "page" },        { "pp", "pages" },      { "cf", "compare" },
        { "Fig", "figure" },     { "fig", "figure" },     { "Eq", "equation" },    { "eq", "equation" },   { "Prof", "professor" },
    };
    return table;
}

const QHash<QString, QString>& latinAbbreviations()
{
    static const QHash<QString, QString> table = { { "e.g.", "for example" }, { "i.e.", "that is" } };
    return table;
}

// Titles stand before a name, so their full stop never ends a sentence.
const QSet<QString>& titles()
{
    static const QSet<QString> set = { "Dr", "St", "Mr", "Mrs", "Ms", "Lt", "Capt", "Prof" };
    return set;
}

bool isAsciiSpace(QChar c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

bool isEnOrEmDash(QChar c)
{
    return c == u'\u2013' || c == u'\u2014';
}

bool isDash(QChar c)
{
    return c == u'-' || isEnOrEmDash(c);
}

bool isUpperCaseLetter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c.unicode() > 0x7F && c.category() == QChar::Letter_Uppercase);
}

// Text from documents may hold broken UTF-16; a lone surrogate would make every regular expression refuse
// the whole string, so it is replaced by the replacement character (which no rule reads).
QString withoutLoneSurrogates(const QString& text)
{
    QString result = text;
    const qsizetype size = result.size();
    for (qsizetype i = 0; i < size; ++i)
    {
        const QChar c = result[i];
        if (c.isHighSurrogate() && i + 1 < size && result[i + 1].isLowSurrogate())
        {
            ++i;
        }
        else if (c.isSurrogate())
        {
            result[i] = QChar::ReplacementCharacter;
        }
    }
    return result;
}

// Dashes become one spaced em dash: a run of hyphens or dashes between white space, an en or em dash with
// white space on one side, and a bare en or em dash. The same as replacing the matches of
// "\s+[-–—]+\s+|\s+[–—]|[–—]\s+|[–—]" (ASCII \s), in one pass, so long runs of spaces cost no more than
// their length.
QString replaceDashes(const QString& text)
{
    const qsizetype size = text.size();
    QString result;
    result.reserve(size);

    auto spaceRunEnd = [&](qsizetype from)
    {
        while (from < size && isAsciiSpace(text[from]))
        {
            ++from;
        }
        return from;
    };

    const QString spacedDash = QStringLiteral(" — ");
    qsizetype i = 0;
    while (i < size)
    {
        const QChar c = text[i];
        if (isAsciiSpace(c))
        {
            const qsizetype spacesEnd = spaceRunEnd(i);
            if (spacesEnd < size && isDash(text[spacesEnd]))
            {
                qsizetype dashesEnd = spacesEnd;
                while (dashesEnd < size && isDash(text[dashesEnd]))
                {
                    ++dashesEnd;
                }
                if (dashesEnd < size && isAsciiSpace(text[dashesEnd]))
                {
                    result += spacedDash;
                    i = spaceRunEnd(dashesEnd);
                    continue;
                }
                if (isEnOrEmDash(text[spacesEnd]))
                {
                    result += spacedDash;
                    i = spacesEnd + 1;
                    continue;
                }
            }
            // No match can start anywhere inside this run of spaces.
            result += QStringView(text).mid(i, spacesEnd - i);
            i = spacesEnd;
            continue;
        }
        if (isEnOrEmDash(c))
        {
            result += spacedDash;
            i = (i + 1 < size && isAsciiSpace(text[i + 1])) ? spaceRunEnd(i + 1) : i + 1;
            continue;
        }
        result += c;
        ++i;
    }
    return result;
}

// Leaders of a table of contents ("Colors. . . . . 26", "Fonts........27"): four full stops or more with
// nothing but white space between them are no sentence ends and are not read.
QString withoutDotLeaders(const QString& text)
{
    static const QRegularExpression leader(QStringLiteral("\\s*\\.(?:[ \\t]*\\.){3,}\\s*"));
    if (!text.contains(QStringLiteral("..")) && !text.contains(QStringLiteral(". .")))
    {
        return text;
    }
    QString result = text;
    return result.replace(leader, QStringLiteral(" "));
}

// Rewrites every match of expression with the text that words gives for it.
template<typename Words>
QString replaceMatches(const QString& text, const QRegularExpression& expression, Words words)
{
    QString result;
    qsizetype copied = 0;
    QRegularExpressionMatchIterator it = expression.globalMatch(text);
    while (it.hasNext())
    {
        const QRegularExpressionMatch match = it.next();
        const std::optional<QString> replacement = words(match);
        if (!replacement)
        {
            continue;
        }
        result += QStringView(text).mid(copied, match.capturedStart() - copied);
        result += *replacement;
        copied = match.capturedEnd();
    }
    if (copied == 0)
    {
        return text;
    }
    result += QStringView(text).mid(copied);
    return result;
}

// Web and e-mail addresses as they are said: "www dot ctan dot org slash", "a dot writer at example dot edu".
// Schemes and "www" are spelled letter by letter (as dotted letters, which the tokenizer reads so).
QString readAddresses(const QString& text)
{
    static const QRegularExpression address(QStringLiteral("\\b(?:(?:https?|ftp|file)://|www\\.)[^\\s<>\"“”]*[^\\s<>\"“”.,;:!?)'’]"
                                                           "|\\b(?:https?|ftp|file)://"
                                                           "|\\b[A-Za-z0-9][A-Za-z0-9._%+-]*@[A-Za-z0-9-]+(?:\\.[A-Za-z0-9-]+)+"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (!text.contains(QLatin1Char('@')) && !text.contains(QStringLiteral("://")) && !text.contains(QStringLiteral("www."), Qt::CaseInsensitive))
    {
        return text;
    }
    static const QHash<QChar, QString> marks = { { u'.', "dot" },        { u'/', "slash" },       { u'@', "at" },       { u':', "colon" },
                                                 { u'-', "dash" },       { u'_', "underscore" },  { u'~', "tilde" },    { u'?', "question mark" },
                                                 { u'=', "equals" },     { u'&', "and" },         { u'#', "hash" },     { u'%', "percent" },
                                                 { u'+', "plus" },       { u'\\', "backslash" } };
    static const QSet<QString> spelled = { "http", "https", "ftp", "www" };
    return replaceMatches(text, address, [](const QRegularExpressionMatch& match) -> std::optional<QString> {
        const QString found = match.captured();
        QStringList words;
        QString part;
        auto flush = [&]() {
            if (part.isEmpty())
            {
                return;
            }
            if (spelled.contains(part.toLower()))
            {
                QString letters;
                for (const QChar c : part.toUpper())
                {
                    letters += c;
                    letters += QLatin1Char('.');
                }
                words << letters;
            }
            else
            {
                words << part;
            }
            part.clear();
        };
        for (const QChar c : found)
        {
            const auto mark = marks.constFind(c);
            if (mark != marks.cend())
            {
                flush();
                words << mark.value();
            }
            else
            {
                part += c;
            }
        }
        flush();
        return words.join(QLatin1Char(' '));
    });
}

bool isValidDate(int month, int day)
{
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// ISO dates ("2020-05-19" reads May nineteenth twenty twenty) and ranges between numbers ("1-10", "1–10"
// read one to ten). A hyphen in a longer chain of figures (telephone numbers, "ISO-8859-1") stays, so does
// a spaced hyphen, which is a minus or a dash.
QString readDatesAndRanges(const QString& text)
{
    static const QRegularExpression isoDate(QStringLiteral("(?<![\\w.-])(\\d{4})-(\\d{2})-(\\d{2})(?![\\w-]|\\.\\d)"));
    static const QRegularExpression range(QStringLiteral("(?<![\\w.,-])(\\d+(?:\\.\\d+)?)(?:-|\\s*–\\s*)(\\d+(?:\\.\\d+)?)(?![\\w-]|[.,]\\d)"));
    static const QStringList months = { "January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December" };
    QString result = text;
    if (result.contains(QLatin1Char('-')))
    {
        result = replaceMatches(result, isoDate, [](const QRegularExpressionMatch& match) -> std::optional<QString> {
            const int month = match.captured(2).toInt();
            const int day = match.captured(3).toInt();
            if (!isValidDate(month, day))
            {
                return std::nullopt;
            }
            return QStringLiteral("%1 %2 %3").arg(months[month - 1], PDFTarnNumberWords::ordinal(day), match.captured(1));
        });
    }
    if (result.contains(QLatin1Char('-')) || result.contains(QChar(0x2013)))
    {
        result = replaceMatches(result, range, [](const QRegularExpressionMatch& match) -> std::optional<QString> {
            return match.captured(1) + QStringLiteral(" to ") + match.captured(2);
        });
    }
    return result;
}

// Clock times as words: 9:05 "nine oh five", 10:00 "ten o'clock". The words end in a letter where the
// time ended in a digit, so going on after the match in the original text finds what a search in the
// rewritten text would find.
QString readClockTimes(const QString& text)
{
    static const QRegularExpression clockTime(QStringLiteral("\\b(\\d{1,2}):(\\d{2})\\b"));

    QString result;
    qsizetype copied = 0;
    QRegularExpressionMatchIterator it = clockTime.globalMatch(text);
    while (it.hasNext())
    {
        const QRegularExpressionMatch match = it.next();
        const int hours = match.captured(1).toInt();
        const int minutes = match.captured(2).toInt();
        QString words = PDFTarnNumberWords::cardinal(hours);
        if (minutes == 0)
        {
            words += QStringLiteral(" o'clock");
        }
        else if (minutes < 10)
        {
            words += QStringLiteral(" oh ") + PDFTarnNumberWords::cardinal(minutes);
        }
        else
        {
            words += QLatin1Char(' ') + PDFTarnNumberWords::cardinal(minutes);
        }
        result += QStringView(text).mid(copied, match.capturedStart() - copied);
        result += words;
        copied = match.capturedEnd();
    }
    if (copied == 0)
    {
        return text;
    }
    result += QStringView(text).mid(copied);
    return result;
}

// The words of an abbreviation's expansion, one token each; the gap after the last is the text's.
void appendExpansion(QList<PDFTarnG2P::Token>& tokens, const QString& expansion)
{
    for (const QString& part : expansion.split(QLatin1Char(' '), Qt::SkipEmptyParts))
    {
        PDFTarnG2P::Token expanded;
        expanded.text = part;
        expanded.spaceAfter = true;
        tokens.append(expanded);
    }
    tokens.last().spaceAfter = false;
}

}   // namespace

QString PDFTarnG2P::normalize(const QString& text)
{
    QString result = withoutLoneSurrogates(text).normalized(QString::NormalizationForm_KC);
    result.replace(QChar(0x2018), QLatin1Char('\''));
    result.replace(QChar(0x2019), QLatin1Char('\''));
    result.remove(QChar(0x00AD));
    result = readAddresses(withoutDotLeaders(result));
    // The minus sign of typeset formulas: spaced it is the operation, before a figure a negative number.
    result.replace(QStringLiteral(" \u2212 "), QStringLiteral(" minus "));
    result.replace(QChar(0x2212), QLatin1Char('-'));
    result = readDatesAndRanges(result);
    result.replace(QStringLiteral("..."), QStringLiteral("…"));
    result.replace(QChar(0x2022), QLatin1Char(','));
    result.replace(QChar(0x00A0), QLatin1Char(' '));
    result = replaceDashes(result);
    return readClockTimes(result);
}

QList<PDFTarnG2P::Token> PDFTarnG2P::tokenize(const QString& text)
{
    QList<Token> tokens;
    qsizetype lastEnd = 0;
    qsizetype droppedFullStop = -1;   // position of an abbreviation's full stop that is not read

    QRegularExpressionMatchIterator it = tokenExpression().globalMatch(text);
    while (it.hasNext())
    {
        const QRegularExpressionMatch match = it.next();
        const qsizetype start = match.capturedStart();
        const qsizetype end = match.capturedEnd();
        if (droppedFullStop >= 0)
        {
            const bool skip = start == droppedFullStop;
            droppedFullStop = -1;
            if (skip)
            {
                continue;
            }
        }

        if (!tokens.isEmpty() && start > lastEnd)
        {
            tokens.last().spaceAfter = true;
        }
        lastEnd = end;

        Token token;
        token.text = match.captured();

        if (match.capturedStart(PunctuationGroup) >= 0)
        {
            token.isPunctuation = true;
            if (token.text == u"(")
            {
                token.text = QStringLiteral("“");
            }
            else if (token.text == u")")
            {
                token.text = QStringLiteral("”");
            }
            tokens.append(token);
        }
        else if (match.capturedStart(DottedGroup) >= 0)
        {
            // Latin abbreviations are said in English; other dotted letters are spelled.
            const auto latin = latinAbbreviations().constFind(token.text.toLower());
            if (latin == latinAbbreviations().cend())
            {
                token.isDotted = true;
                tokens.append(token);
                continue;
            }
            appendExpansion(tokens, latin.value());
        }
        else if (match.capturedStart(WordGroup) >= 0)
        {
            const auto direct = directReplacements().constFind(token.text);
            if (direct != directReplacements().cend())
            {
                token.text = direct.value();
                tokens.append(token);
                continue;
            }

            const auto abbreviation = abbreviations().constFind(token.text);
            if (abbreviation == abbreviations().cend() || end >= text.size() || text[end] != u'.')
            {
                tokens.append(token);
                continue;
            }

            // An abbreviation that ends a sentence keeps the full stop; titles never end one.
            bool keepFullStop = false;
            if (!titles().contains(token.text))
            {
                const QRegularExpressionMatch next = tokenExpression().match(text, end + 1);
                keepFullStop = next.hasMatch() && isUpperCaseLetter(next.captured().front());
            }
            if (!keepFullStop)
            {
                lastEnd = end + 1;
                droppedFullStop = end;
            }

            appendExpansion(tokens, abbreviation.value());
        }
        else
        {
            tokens.append(token);
        }
    }

    if (!tokens.isEmpty() && lastEnd < text.size())
    {
        tokens.last().spaceAfter = true;
    }
    return tokens;
}

QString PDFTarnG2P::phonemize(const QString& text, QList<QString>* guessedWords) const
{
    QList<Token> tokens = tokenize(normalize(text));

    Context context;
    for (qsizetype i = tokens.size() - 1; i >= 0; --i)
    {
        Token& token = tokens[i];
        std::optional<QString> pronunciation;
        if (token.isPunctuation)
        {
            pronunciation = token.text;
        }
        else if (token.isDotted)
        {
            pronunciation = getNNP(token.text);
        }
        else
        {
            std::optional<double> stress;
            if (token.text.toLower() == token.text)
            {
                stress = std::nullopt;
            }
            else if (token.text.toUpper() == token.text && token.text.size() >= 2)
            {
                stress = 2.0;
            }
            else
            {
                stress = 0.5;
            }

            const bool hasDigit = std::any_of(token.text.cbegin(), token.text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
            if (hasDigit)
            {
                pronunciation = getNumber(token.text);
            }
            else
            {
                pronunciation = getWord(token.text, stress, context);
                if (!pronunciation)
                {
                    pronunciation = getUnknownWord(token.text, context);
                    if (guessedWords)
                    {
                        guessedWords->append(token.text);
                    }
                }
            }
        }

        token.phonemes = pronunciation.value_or(QString());

        // What the word to the left will hear next.
        for (const QChar c : std::as_const(token.phonemes))
        {
            if (punctuationSet.contains(c))
            {
                context.nextVowel.reset();
                break;
            }
            if (vowelSet.contains(c))
            {
                context.nextVowel = true;
                break;
            }
            if (consonantSet.contains(c))
            {
                context.nextVowel = false;
                break;
            }
        }
        context.nextIsTo = token.text.compare(QLatin1String("to"), Qt::CaseInsensitive) == 0;
    }

    QString result;
    for (const Token& token : std::as_const(tokens))
    {
        if (token.phonemes.isEmpty())
        {
            continue;
        }
        if (!result.isEmpty() && !result.back().isSpace() && !token.isPunctuation)
        {
            result += QLatin1Char(' ');
        }
        result += token.phonemes;
        if (token.spaceAfter && !result.back().isSpace())
        {
            result += QLatin1Char(' ');
        }
    }
    result.replace(QChar(0x027E), QLatin1Char('T'));
    result.replace(QChar(0x0294), QLatin1Char('t'));
    return result.trimmed();
}

namespace
{

// Whether the full stop that ends before (the text up to a sentence-end match) belongs to an abbreviation
// that does not end the sentence, given the text that follows the match.
bool continuesAfterAbbreviation(QStringView before, QStringView after)
{
    // Titles stand before a name; these never end a sentence either.
    static const QSet<QString> always = { "Dr", "Mr", "Mrs", "Ms", "Prof", "St", "Lt", "Capt", "Sgt", "Jr", "Sr",
                                          "i.e", "e.g", "cf", "viz", "vs", "pp", "p", "ca", "approx", "resp", "w.r.t" };
    // Before a figure or a lower-case word they go on: "Fig. 3", "No. 7", "Vol. 2", "et al. (2001)".
    static const QSet<QString> beforeFigures = { "Fig", "fig", "Figs", "figs", "Eq", "eq", "Eqs", "eqs", "No", "no", "Nos", "Vol", "vol",
                                                 "Sec", "sec", "Sect", "Ch", "ch", "Chap", "Ref", "ref", "Refs", "Tab", "Art", "Ex", "ed",
                                                 "eds", "al", "etc", "Nr", "nr", "op", "Eqn", "eqn", "Thm", "Def", "Prop", "Lem", "Pg", "pg" };
    if (!before.endsWith(u'.'))
    {
        return false;
    }
    qsizetype start = before.size() - 1;
    while (start > 0 && (before[start - 1].isLetter() || (before[start - 1] == u'.' && start >= 2 && before[start - 2].isLetter())))
    {
        --start;
    }
    if (start > 0 && (before[start - 1].isLetterOrNumber() || before[start - 1] == u'@'))
    {
        return false;
    }
    const QString word = before.mid(start, before.size() - 1 - start).toString();
    if (word.isEmpty() || after.isEmpty())
    {
        return false;
    }
    const QChar next = after.front();
    if (always.contains(word) || always.contains(word.toLower()))
    {
        return true;
    }
    if (beforeFigures.contains(word))
    {
        return next.isDigit() || next.isLower() || next == u'(' || next == u'[';
    }
    // Any other word with a full stop goes on when a lower-case word follows ("approx. three").
    return next.isLower();
}

// The parts of text between the sentence ends that are real ones.
QStringList sentenceParts(const QString& text, const QRegularExpression& sentenceEnd)
{
    QStringList parts;
    qsizetype partStart = 0;
    QRegularExpressionMatchIterator it = sentenceEnd.globalMatch(text);
    while (it.hasNext())
    {
        const QRegularExpressionMatch match = it.next();
        const QStringView before = QStringView(text).mid(partStart, match.capturedStart() - partStart);
        if (continuesAfterAbbreviation(before, QStringView(text).mid(match.capturedEnd())))
        {
            continue;
        }
        if (!before.isEmpty())
        {
            parts << before.toString();
        }
        partStart = match.capturedEnd();
    }
    if (partStart < text.size())
    {
        parts << text.mid(partStart);
    }
    return parts;
}

}   // namespace

QStringList PDFTarnG2P::splitSentences(const QString& text)
{
    static const QRegularExpression sentenceEnd(QStringLiteral("(?<=[.!?…])[\"”')]*\\s+"));
    constexpr qsizetype maximumPiece = 300;   // a piece may still take the character at this index
    constexpr qsizetype minimumCut = 60;

    QStringList result;
    const QStringList parts = sentenceParts(withoutDotLeaders(withoutLoneSurrogates(text)), sentenceEnd);
    for (const QString& rawPart : parts)
    {
        // After simplifying, a single ' ' is the only white space left.
        const QString part = rawPart.simplified();
        const qsizetype size = part.size();
        qsizetype start = 0;
        while (size - start > maximumPiece)
        {
            qsizetype cut = -1;
            for (qsizetype k = maximumPiece; k >= minimumCut; --k)
            {
                const QChar c = part[start + k];
                if ((c == u',' || c == u';' || c == u':') && start + k + 1 < size && isAsciiSpace(part[start + k + 1]))
                {
                    cut = k + 1;
                    break;
                }
            }
            if (cut < 0)
            {
                for (qsizetype k = maximumPiece; k >= minimumCut; --k)
                {
                    if (part[start + k] == u' ')
                    {
                        cut = k + 1;
                        break;
                    }
                }
            }
            if (cut < 0)
            {
                cut = maximumPiece + 1;
                // Never leave half of a surrogate pair at either side of the cut.
                if (start + maximumPiece + 1 < size && part[start + maximumPiece].isHighSurrogate() &&
                    part[start + maximumPiece + 1].isLowSurrogate())
                {
                    cut = maximumPiece;
                }
            }

            const QString piece = QStringView(part).mid(start, cut).trimmed().toString();
            if (!piece.isEmpty())
            {
                result << piece;
            }
            start += cut;
            while (start < size && part[start].isSpace())
            {
                ++start;
            }
        }
        if (start < size)
        {
            result << part.mid(start).trimmed();
        }
    }
    return result;
}

}   // namespace pdfviewer
