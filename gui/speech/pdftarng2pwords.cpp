// SPDX-License-Identifier: AGPL-3.0-or-later
// Pronunciation of single words: fixed function words, lexicon lookup, stems, compounds and spelling.
#include "pdftarng2p.h"

#include <QtCore/QRegularExpression>

#include <algorithm>

namespace pdfviewer
{

namespace
{

// Finds the phonemes of one word by trying a chain of sources, where an empty optional means "no
// answer here" and lets the next source try. getWord runs the chain for ordinary words: fixed
// cases, then lexicon entries, then a known stem whose phonemes get an -s, -ed or -ing ending. The
// gold lexicon is asked before the silver one throughout. getUnknownWord covers the rest by
// joining two shorter words or spelling out letters. Apart from that chain, lookupWords gives
// phonemes for a run of lower-case words, and spokenWords returns a sentence as plain words
// instead of phonemes.
constexpr QChar primaryStress = QChar(0x02C8);
constexpr QChar secondaryStress = QChar(0x02CC);

const QHash<QString, QString>& symbolWords()
{
    static const QHash<QString, QString> table = { { "%", "percent" }, { "&", "and" }, { "+", "plus" }, { "@", "at" } };
    return table;
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// ASCII letters and, above U+007F, whatever Unicode classes as a letter.
bool isLetter(QChar c)
{
    return c.unicode() < 0x80 ? isAsciiLetter(c) : c.isLetter();
}

// True for an empty text as well, because all_of holds on an empty range; the callers therefore
// test for emptiness themselves.
bool isLettersOnly(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), isLetter);
}

QString withoutLast(const QString& text, qsizetype count)
{
    return text.left(text.size() - count);
}

}   // namespace

// Reads gold, then silver, then spells the word with getNNP. The result can still be empty when
// the spelling fails, even though rating has been set by then.
std::optional<QString> PDFTarnG2P::lookup(QString word, std::optional<double> stress, const Context& context, int* rating) const
{
    // An all-capitals word keeps its case only if gold lists it that way. Otherwise it is lowered,
    // so that "HOUSE" finds "house". If nothing is found, the lost capitals do no harm, since
    // getNNP raises each letter again.
    if (word == word.toUpper() && !goldLexicon.contains(word))
    {
        word = word.toLower();
    }

    const Entry* entry = findEntry(goldLexicon, word);
    int source = 4;
    if (!entry)
    {
        entry = findEntry(silverLexicon, word);
        source = 3;
    }
    if (!entry)
    {
        if (rating)
        {
            *rating = 3;
        }
        return getNNP(word);
    }

    if (rating)
    {
        *rating = source;
    }
    // An entry may carry a second pronunciation for a word with no known sound after it; it
    // applies when nextVowel holds no value at all, which is different from holding false.
    const QString& pronunciation = (!context.nextVowel.has_value() && entry->nonePhonemes) ? *entry->nonePhonemes : entry->phonemes;
    return applyStress(pronunciation, stress);
}

// Spells a word by joining the gold entries of its capital letters. Characters that are not
// letters are skipped, so "a-b" reads like "ab", but one letter without an entry makes the whole
// spelling fail rather than leave a gap.
std::optional<QString> PDFTarnG2P::getNNP(const QString& word) const
{
    QString spelling;
    for (const QChar c : word)
    {
        if (!isLetter(c))
        {
            continue;
        }
        const Entry* entry = findEntry(goldLexicon, QString(c.toUpper()));
        if (!entry)
        {
            return std::nullopt;
        }
        spelling += entry->phonemes;
    }
    if (spelling.isEmpty())
    {
        return std::nullopt;
    }

    spelling = applyStress(spelling, 0.0);
    // The last secondary mark becomes the primary one, so the stress of a spelled word falls on
    // its final marked letter. If applyStress leaves no secondary mark, the text goes back as it
    // is.
    const qsizetype last = spelling.lastIndexOf(secondaryStress);
    if (last >= 0)
    {
        spelling[last] = primaryStress;
    }
    return spelling;
}

// Tells whether lookup is worth calling for a word, which is wider than being in a lexicon. It
// does not promise a pronunciation: a word accepted for its capitals still depends on getNNP
// finding its letters.
bool PDFTarnG2P::isKnown(const QString& word) const
{
    if (findEntry(goldLexicon, word) || findEntry(silverLexicon, word))
    {
        return true;
    }
    if (symbolWords().contains(word))
    {
        return true;
    }
    if (word.isEmpty() || !std::all_of(word.cbegin(), word.cend(), isAsciiLetter))
    {
        return false;
    }
    if (word.size() == 1)
    {
        return true;
    }
    const QString rest = word.mid(1);
    // Capitals after the first letter mark a word to be spelled: "PDF" leaves "DF" and passes,
    // while "pdf" leaves "df" and fails. Lower-case unknown words thus go on to the stem rules
    // instead of being spelled at once.
    return rest == rest.toUpper();
}

// Handles symbols and short function words whose sound depends on the word after them. An empty
// result sends getWord on to its general rules, which also happens when a gold entry needed here
// is absent.
std::optional<QString> PDFTarnG2P::getSpecialCase(const QString& word, std::optional<double> stress, const Context& context) const
{
    Q_UNUSED(stress);

    // The gold entry a case falls back to; without it the ordinary rules pronounce the word.
    auto goldPhonemes = [this](const QString& key) -> std::optional<QString>
    {
        const auto it = goldLexicon.constFind(key);
        if (it == goldLexicon.cend())
        {
            return std::nullopt;
        }
        return it->phonemes;
    };

    const auto symbol = symbolWords().constFind(word);
    if (symbol != symbolWords().cend())
    {
        return lookup(symbol.value(), std::nullopt, context, nullptr);
    }
    if (word == u"a" || word == u"A")
    {
        return QStringLiteral("ɐ");
    }
    if (word == u"am" || word == u"Am" || word == u"AM")
    {
        // The weak form needs both a following sound and the lower-case spelling; "AM" and "Am"
        // take the gold entry even in the middle of a sentence.
        if (context.nextVowel.has_value() && word == u"am")
        {
            return QStringLiteral("ɐm");
        }
        return goldPhonemes(QStringLiteral("am"));
    }
    if (word == u"an" || word == u"An" || word == u"AN")
    {
        return QStringLiteral("ɐn");
    }
    if (word == u"I")
    {
        return QString(secondaryStress) + QLatin1Char('I');
    }
    if (word == u"to" || word == u"To" || word == u"TO")
    {
        // Three outcomes: nextVowel true gives "tʊ", false gives "tə", and no value gives the gold
        // entry. Test has_value before reading the flag, because dereferencing an empty optional
        // is undefined.
        if (context.nextVowel.has_value())
        {
            return *context.nextVowel ? QStringLiteral("tʊ") : QStringLiteral("tə");
        }
        return goldPhonemes(QStringLiteral("to"));
    }
    if (word == u"in" || word == u"In" || word == u"IN")
    {
        return QString(primaryStress) + QStringLiteral("ɪn");
    }
    if (word == u"the" || word == u"The" || word == u"THE")
    {
        // Unlike "to", a missing nextVowel counts here as a consonant, so "the" at the end gets
        // "ðə".
        return (context.nextVowel.has_value() && *context.nextVowel) ? QStringLiteral("ði") : QStringLiteral("ðə");
    }
    return std::nullopt;
}

// The order of the steps decides the result: whole words come before stems, so an irregular form
// listed in a lexicon wins over one built from its parts. The word is taken by value because its
// case may be folded on the way.
std::optional<QString> PDFTarnG2P::getWord(QString word, std::optional<double> stress, const Context& context) const
{
    if (std::optional<QString> special = getSpecialCase(word, stress, context))
    {
        return special;
    }

    // Capitalised and all-capitals words are read as their lower-case form when that form is known.
    const QString folded = word.toLower();
    // Folding needs every condition below: letters and apostrophes alone, no entry as written,
    // capitals throughout or just at the front, and a lower-case form that can be pronounced.
    // "Walked" becomes "walked" if "walk" is known, "iPhone" keeps its inner capital, and "PDF"
    // stays in capitals when "pdf" leads nowhere, so isKnown can still accept it for spelling.
    if (word.size() >= 2 && word != folded)
    {
        QString withoutApostrophes = word;
        withoutApostrophes.remove(QLatin1Char('\''));
        const QString rest = word.mid(1);
        if (!withoutApostrophes.isEmpty() && isLettersOnly(withoutApostrophes) && !goldLexicon.contains(word) &&
            !silverLexicon.contains(word) && (word == word.toUpper() || rest == rest.toLower()) &&
            (findEntry(goldLexicon, folded) || findEntry(silverLexicon, folded) || stemS(folded, stress, context) ||
             stemEd(folded, stress, context) || stemIng(folded, stress, context)))
        {
            word = folded;
        }
    }

    if (isKnown(word))
    {
        return lookup(word, stress, context, nullptr);
    }
    // A plural possessive sounds like the singular one, so "dogs'" loses two characters and is
    // tried as "dog's". If that is unknown, the next step drops just the apostrophe and tries
    // "dogs".
    if (word.endsWith(QLatin1String("s'")))
    {
        const QString possessive = withoutLast(word, 2) + QStringLiteral("'s");
        if (isKnown(possessive))
        {
            return lookup(possessive, stress, context, nullptr);
        }
    }
    if (word.endsWith(QLatin1Char('\'')))
    {
        const QString bare = withoutLast(word, 1);
        if (isKnown(bare))
        {
            return lookup(bare, stress, context, nullptr);
        }
    }
    if (std::optional<QString> result = stemS(word, stress, context))
    {
        return result;
    }
    if (std::optional<QString> result = stemEd(word, stress, context))
    {
        return result;
    }
    // An -ing word without a requested stress gets 0.5 here, unlike the -s and -ed words above; a
    // stress given by the caller is kept.
    if (std::optional<QString> result = stemIng(word, stress.has_value() ? stress : std::optional<double>(0.5), context))
    {
        return result;
    }
    return std::nullopt;
}

// Finds the singular or base form of an -s word and adds the ending to its phonemes, not to its
// letters. At least three characters are required, which still admits a one-letter stem as in
// "x's".
std::optional<QString> PDFTarnG2P::stemS(const QString& word, std::optional<double> stress, const Context& context) const
{
    if (word.size() < 3 || !word.endsWith(QLatin1Char('s')))
    {
        return std::nullopt;
    }

    QString stem;
    // The shortest cut is tried first: "cats" gives "cat", while "boxes" fails as "boxe" and
    // reaches "box" in the next branch. A word in -ss is barred here so that its last letter is
    // not mistaken for an ending.
    if (!word.endsWith(QLatin1String("ss")) && isKnown(withoutLast(word, 1)))
    {
        stem = withoutLast(word, 1);
    }
    else if ((word.endsWith(QLatin1String("'s")) ||
              (word.size() > 4 && word.endsWith(QLatin1String("es")) && !word.endsWith(QLatin1String("ies")))) &&
             isKnown(withoutLast(word, 2)))
    {
        stem = withoutLast(word, 2);
    }
    else if (word.size() > 4 && word.endsWith(QLatin1String("ies")) && isKnown(withoutLast(word, 3) + QLatin1Char('y')))
    {
        stem = withoutLast(word, 3) + QLatin1Char('y');
    }
    else
    {
        return std::nullopt;
    }

    const std::optional<QString> pronunciation = lookup(stem, stress, context, nullptr);
    if (!pronunciation)
    {
        return std::nullopt;
    }
    return suffixS(*pronunciation);
}

// Works like stemS for the past tense: "used" gives "use", "walked" gives "walk" and "carried"
// gives "carry", each if the stem is known. The cuts run in that order, and the first known stem
// is used.
std::optional<QString> PDFTarnG2P::stemEd(const QString& word, std::optional<double> stress, const Context& context) const
{
    if (word.size() < 4 || !word.endsWith(QLatin1Char('d')))
    {
        return std::nullopt;
    }

    QString stem;
    if (!word.endsWith(QLatin1String("dd")) && isKnown(withoutLast(word, 1)))
    {
        stem = withoutLast(word, 1);
    }
    else if (word.size() > 4 && word.endsWith(QLatin1String("ed")) && !word.endsWith(QLatin1String("eed")) &&
             isKnown(withoutLast(word, 2)))
    {
        stem = withoutLast(word, 2);
    }
    else if (word.size() > 4 && word.endsWith(QLatin1String("ied")) && isKnown(withoutLast(word, 3) + QLatin1Char('y')))
    {
        stem = withoutLast(word, 3) + QLatin1Char('y');
    }
    else
    {
        return std::nullopt;
    }

    const std::optional<QString> pronunciation = lookup(stem, stress, context, nullptr);
    if (!pronunciation)
    {
        return std::nullopt;
    }
    return suffixEd(*pronunciation);
}

// Undoes the spelling changes before -ing in three attempts: "walking" to "walk", "making" to
// "make", and "running" to "run".
std::optional<QString> PDFTarnG2P::stemIng(const QString& word, std::optional<double> stress, const Context& context) const
{
    if (word.size() < 5 || !word.endsWith(QLatin1String("ing")))
    {
        return std::nullopt;
    }

    // Matches a consonant written twice before -ing, or -cking, where the added letter must go
    // along with the ending: "panicking" minus four letters is "panic".
    static const QRegularExpression doubledConsonant(QStringLiteral("([bcdgklmnprstvxz])\\1ing$|cking$"));

    QString stem;
    // The length test keeps five-letter words out: "using" would otherwise be read as "us" instead
    // of reaching "use" in the next branch.
    if (word.size() > 5 && isKnown(withoutLast(word, 3)))
    {
        stem = withoutLast(word, 3);
    }
    else if (isKnown(withoutLast(word, 3) + QLatin1Char('e')))
    {
        stem = withoutLast(word, 3) + QLatin1Char('e');
    }
    else if (word.size() > 5 && doubledConsonant.match(word).hasMatch() && isKnown(withoutLast(word, 4)))
    {
        stem = withoutLast(word, 4);
    }
    else
    {
        return std::nullopt;
    }

    const std::optional<QString> pronunciation = lookup(stem, stress, context, nullptr);
    if (!pronunciation)
    {
        return std::nullopt;
    }
    return suffixIng(*pronunciation);
}

// Picks the ending by the last phoneme, as English speech does: "s" after a voiceless sound, an
// extra syllable after a hissing one, and "z" otherwise. Each phoneme compared is a single QChar,
// so looking at back() is enough.
QString PDFTarnG2P::suffixS(const QString& pronunciation)
{
    if (pronunciation.isEmpty())
    {
        return pronunciation;
    }
    const QChar last = pronunciation.back();
    if (QStringView(u"ptkfθ").contains(last))
    {
        return pronunciation + QLatin1Char('s');
    }
    if (QStringView(u"szʃʒʧʤ").contains(last))
    {
        return pronunciation + QStringLiteral("ᵻz");
    }
    return pronunciation + QLatin1Char('z');
}

// Adds "t" after the listed voiceless sounds, a full syllable after "d" or "t", and "d" after
// anything else. The case of a lone "t" must come before the flap test, which reads the symbol in
// front of it.
QString PDFTarnG2P::suffixEd(const QString& pronunciation)
{
    if (pronunciation.isEmpty())
    {
        return pronunciation;
    }
    const QChar last = pronunciation.back();
    if (QStringView(u"pkfθʃsʧ").contains(last))
    {
        return pronunciation + QLatin1Char('t');
    }
    if (last == u'd')
    {
        return pronunciation + QStringLiteral("ᵻd");
    }
    if (last != u't')
    {
        return pronunciation + QLatin1Char('d');
    }
    if (pronunciation.size() == 1)
    {
        return pronunciation + QStringLiteral("ɪd");
    }
    // Between a vowel of flapVowelSet and the ending, the "t" is replaced by the flap "ɾ" and not
    // kept beside it, hence the cut of one symbol.
    if (flapVowelSet.contains(pronunciation[pronunciation.size() - 2]))
    {
        return withoutLast(pronunciation, 1) + QStringLiteral("ɾᵻd");
    }
    return pronunciation + QStringLiteral("ᵻd");
}

QString PDFTarnG2P::suffixIng(const QString& pronunciation)
{
    if (pronunciation.isEmpty())
    {
        return pronunciation;
    }
    const qsizetype size = pronunciation.size();
    if (pronunciation.back() == u't' && size >= 2 && flapVowelSet.contains(pronunciation[size - 2]))
    {
        return withoutLast(pronunciation, 1) + QStringLiteral("ɾɪŋ");
    }
    return pronunciation + QStringLiteral("ɪŋ");
}

// Splits a long word into two parts of at least three characters each, which is why it needs six
// or more. When no split works, a word of letters alone is spelled, and one with a digit, hyphen
// or apostrophe gives no result.
std::optional<QString> PDFTarnG2P::getUnknownWord(const QString& word, const Context& context) const
{
    const QString folded = word.toLower();
    const qsizetype size = folded.size();
    const bool splittable = size > 5 && std::all_of(folded.cbegin(), folded.cend(), [](QChar c)
                                                    { return isAsciiLetter(c) || c == u'\'' || c == u'-'; });
    if (splittable)
    {
        // A left part longer than every key is in no lexicon, and a right part known only through its -s
        // stem is at most three characters longer than a key (or than a one-letter stem).
        const qsizetype longestLeft = longestKey;
        const qsizetype longestRight = qMax<qsizetype>(longestKey, 1) + 3;
        // Starts with the longest left part. "bookshelf" has nine letters, so i runs from 6:
        // "booksh" + "elf", "books" + "helf", then "book" + "shelf", and the first pair with both
        // parts pronounceable is taken.
        for (qsizetype i = size - 3; i >= 3; --i)
        {
            // Skipping on length alone avoids cutting and hashing substrings of a very long word
            // that could not match.
            if (i > longestLeft || size - i > longestRight)
            {
                continue;
            }
            const QString left = folded.left(i);
            const QString right = folded.mid(i);
            if (!findEntry(goldLexicon, left) && !findEntry(silverLexicon, left))
            {
                continue;
            }
            const bool rightInLexicon = findEntry(goldLexicon, right) || findEntry(silverLexicon, right);
            if (!rightInLexicon && !stemS(right, std::nullopt, context))
            {
                continue;
            }

            const std::optional<QString> first = lookup(left, std::nullopt, context, nullptr);
            // The right part is looked up with stress -0.5 while the left one keeps its own, so
            // the two halves do not carry the same request. The phonemes are then joined without a
            // space to sound as one word.
            const std::optional<QString> second = rightInLexicon ? lookup(right, -0.5, context, nullptr) : stemS(right, -0.5, context);
            if (first && second)
            {
                return *first + *second;
            }
        }
    }

    if (!word.isEmpty() && isLettersOnly(word))
    {
        return getNNP(word);
    }
    return std::nullopt;
}

// Expects lower-case text, because everything outside a-z separates words, capitals included. "one
// hundred and twenty-five" becomes the phonemes of one, hundred, twenty and five; "and" is
// dropped, and so is a word without a pronunciation.
QString PDFTarnG2P::lookupWords(const QString& text) const
{
    static const QRegularExpression separator(QStringLiteral("[^a-z]+"));

    QStringList pronunciations;
    const QStringList parts = text.split(separator, Qt::SkipEmptyParts);
    for (const QString& part : parts)
    {
        if (part == u"and")
        {
            continue;
        }
        if (std::optional<QString> pronunciation = lookup(part, std::nullopt, Context(), nullptr))
        {
            pronunciations << *pronunciation;
        }
    }
    return pronunciations.join(QLatin1Char(' '));
}

// Writes out numbers, symbols and dotted abbreviations as words and keeps the punctuation.
// Punctuation goes straight to the result and leaves words empty, so it skips the spacing rule
// meant for words.
QString PDFTarnG2P::spokenWords(const QString& sentence)
{
    QString result;
    for (const Token& token : tokenize(normalize(sentence)))
    {
        QString words;
        if (token.isPunctuation)
        {
            result += token.text;
        }
        else if (token.isDotted)
        {
            // Splitting at an empty separator yields the single characters, so "U.S." turns into
            // "U S". The copy is needed because remove changes the string in place.
            words = QString(token.text).remove(QLatin1Char('.')).split(QString(), Qt::SkipEmptyParts).join(QLatin1Char(' '));
        }
        else if (std::any_of(token.text.cbegin(), token.text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        {
            if (const std::optional<NumberReading> reading = readNumber(token.text))
            {
                words = (reading->negative ? QStringLiteral("minus ") : QString()) + reading->words;
                if (reading->plural)
                {
                    // The plural is formed on the written words: a reading that ends in "ninety"
                    // becomes "nineties", and one that ends in "hundred" becomes "hundreds".
                    words = words.endsWith(QLatin1Char('y')) ? words.chopped(1) + QStringLiteral("ies") : words + QStringLiteral("s");
                }
            }
        }
        else
        {
            words = symbolWords().value(token.text, token.text);
        }
        if (!words.isEmpty())
        {
            // Tokens may touch in the source, as in "50%", yet their words must not run together:
            // the result is "fifty percent". After an opening quotation mark no space is wanted.
            if (!result.isEmpty() && !result.back().isSpace() && !result.endsWith(u'“'))
            {
                result += QLatin1Char(' ');
            }
            result += words;
        }
        if (token.spaceAfter && !result.isEmpty() && !result.back().isSpace())
        {
            result += QLatin1Char(' ');
        }
    }
    return result.simplified();
}

}   // namespace pdfviewer
