// SPDX-License-Identifier: AGPL-3.0-or-later
// Text preparation (normalisation, tokens, sentences) and the phonemizer that ties the rules together.
#include "pdftarng2p.h"
#include "pdftarnnumberwords.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <algorithm>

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
                                                              "|(?<number>\\$?-?\\d[\\d,]*(?:\\.\\d+)*(?:st|nd|rd|th|s|'s)?(?![A-Za-z]))"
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
        { "Sr", "senior" },      { "Pg", "page" },        { "pg", "page" },
    };
    return table;
}

// Titles stand before a name, so their full stop never ends a sentence.
const QSet<QString>& titles()
{
    static const QSet<QString> set = { "Dr", "St", "Mr", "Mrs", "Ms", "Lt", "Capt" };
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

}   // namespace

QString PDFTarnG2P::normalize(const QString& text)
{
    QString result = withoutLoneSurrogates(text).normalized(QString::NormalizationForm_KC);
    result.replace(QChar(0x2018), QLatin1Char('\''));
    result.replace(QChar(0x2019), QLatin1Char('\''));
    result.remove(QChar(0x00AD));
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
            token.isDotted = true;
            tokens.append(token);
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

            const QStringList parts = abbreviation.value().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (const QString& part : parts)
            {
                Token expanded;
                expanded.text = part;
                expanded.spaceAfter = true;
                tokens.append(expanded);
            }
            tokens.last().spaceAfter = false;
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

QStringList PDFTarnG2P::splitSentences(const QString& text)
{
    static const QRegularExpression sentenceEnd(QStringLiteral("(?<=[.!?…])[\"”')]*\\s+"));
    constexpr qsizetype maximumPiece = 300;   // a piece may still take the character at this index
    constexpr qsizetype minimumCut = 60;

    QStringList result;
    const QStringList parts = withoutLoneSurrogates(text).split(sentenceEnd, Qt::SkipEmptyParts);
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
