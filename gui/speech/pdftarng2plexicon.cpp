// SPDX-License-Identifier: AGPL-3.0-or-later
// Pronunciation lexicons, their lookup and the stress rules.
#include "pdftarng2p.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace pdfviewer
{

// The rules test a sound by looking up a single QChar, so each sound must be one UTF-16 unit.
// applyStress() uses this set to place marks, and phonemize() uses it to tell the word on the left
// whether a vowel comes next.
const QString PDFTarnG2P::vowelSet = QStringLiteral("AIOQWYaiuæɑɒɔəɛɜɪʊʌᵻ");
const QString PDFTarnG2P::consonantSet = QStringLiteral("bdfhjklmnpstvwzðŋɡɹɾʃʒʤʧθ");
// This is no plain subset of vowelSet: it also holds ɹ, which consonantSet lists too, and it lacks
// vowels such as ɔ and ɜ.
const QString PDFTarnG2P::flapVowelSet = QStringLiteral("AIOWYiuæɑəɛɪɹʊʌ");
// Quotation marks are absent on purpose of the scan in phonemize(): a quote matches no set there,
// so nextVowel keeps the value of the word behind it, while a comma resets it.
const QString PDFTarnG2P::punctuationSet = QStringLiteral(";:,.!?—…");

namespace
{

constexpr QChar primaryStress = QChar(0x02C8);
constexpr QChar secondaryStress = QChar(0x02CC);

// Words the published lexicons lack or get wrong for the texts we read most (et cetera, emergency services).
const QList<std::pair<QString, QString>>& builtInWords()
{
    // The keys are lower case, so findEntry() reaches "scba" from "scba" and "Scba" but not from
    // "SCBA".
    static const QList<std::pair<QString, QString>> words = {
        { "et", "ˈɛt" },
        { "cetera", "sˈɛtəɹə" },
        { "non", "nˈɑn" },
        { "nomex", "nˈOmɛks" },
        { "wildland", "wˈIldlˌænd" },
        { "hoseline", "hˈOzlˌIn" },
        { "hoselines", "hˈOzlˌInz" },
        { "callsign", "kˈɔlsˌIn" },
        { "standpipe", "stˈændpˌIp" },
        { "apparatus", "ˌæpəɹˈæɾəs" },
        { "scba", "ˌɛssˌibˌiˈA" },
        { "mayday", "mˈAdˌA" },
        { "fireground", "fˈIəɹɡɹˌWnd" },
        { "firefighter", "fˈIəɹfˌIɾəɹ" },
        { "firefighters", "fˈIəɹfˌIɾəɹz" },
        { "firefighting", "fˈIəɹfˌIɾɪŋ" },
    };
    return words;
}

bool containsVowel(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return PDFTarnG2P::vowelSet.contains(c); });
}

}   // namespace

// An existing key is replaced. longestKey only grows, so it stays a valid upper bound after a
// replacement; inserting into a lexicon without this method could leave the bound too short.
void PDFTarnG2P::insertEntry(Lexicon& lexicon, const QString& key, const Entry& entry)
{
    lexicon.insert(key, entry);
    longestKey = qMax(longestKey, key.size());
}

bool PDFTarnG2P::load(const QString& folder, QString* error)
{
    // The lambda below writes through error without a test, so a null argument is redirected to a
    // local string.
    QString ignoredError;
    if (!error)
    {
        error = &ignoredError;
    }

    auto readLexiconFile = [&](const QString& fileName, Lexicon& target) -> bool
    {
        const QString path = QDir(folder).filePath(fileName);
        QFile file(path);
        // A device or pipe in place of the file would be read without end.
        if (!file.open(QIODevice::ReadOnly) || file.isSequential())
        {
            *error = QCoreApplication::translate("PDFTarnG2P", "The pronunciation dictionary '%1' is missing.").arg(path);
            return false;
        }

        // Text that isn't a JSON object becomes an empty object here, so it adds no entries and
        // sets no message. loadAndCheck() relies on that silence to choose its own message.
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        const QJsonObject object = document.isObject() ? document.object() : QJsonObject();
        target.reserve(object.size());
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        {
            const QJsonValue value = it.value();
            Entry entry;
            if (value.isString())
            {
                entry.phonemes = value.toString();
            }
            else if (value.isObject())
            {
                const QJsonObject forms = value.toObject();
                // A missing or non-string "DEFAULT" gives an empty string, and the test below then
                // drops the whole entry, even if it has a "None" form.
                entry.phonemes = forms.value(QLatin1String("DEFAULT")).toString();
                const QJsonValue none = forms.value(QLatin1String("None"));
                if (none.isString())
                {
                    entry.nonePhonemes = none.toString();
                }
            }
            else
            {
                continue;
            }

            if (!entry.phonemes.isEmpty())
            {
                insertEntry(target, it.key(), entry);
            }
        }
        return !target.isEmpty();
    };

    // Both files are read before the built-in words go in, so those words can't make a gold file
    // without usable entries look loaded. If the silver file fails, the gold entries already read
    // stay in place.
    if (!readLexiconFile(QStringLiteral("us_gold.json"), goldLexicon))
    {
        return false;
    }
    if (!readLexiconFile(QStringLiteral("us_silver.json"), silverLexicon))
    {
        return false;
    }
    for (const auto& [word, phonemes] : builtInWords())
    {
        // Inserting last lets a built-in word override the same key of the file, including any
        // separate form for an undetermined following sound.
        insertEntry(goldLexicon, word, Entry{ phonemes, std::nullopt });
    }
    return true;
}

bool PDFTarnG2P::loadAndCheck(const QString& folder, QString* error)
{
    // A local message shows whether load() gave a reason, and leaves the caller's string untouched
    // on success.
    QString message;
    if (!load(folder, &message))
    {
        if (message.isEmpty())
        {
            message = QCoreApplication::translate("PDFTarnG2P", "The pronunciation dictionary of the voice can't be read.");
        }
        if (error)
        {
            *error = message;
        }
        return false;
    }

    // The article and spelling rules read these entries; a lexicon without them would read words wrongly
    // or not at all.
    QStringList missing;
    for (const QString& key : { QStringLiteral("am"), QStringLiteral("to") })
    {
        // The exact key is required. findEntry() would also accept "Am" for "am", which is not
        // enough here.
        if (!goldLexicon.contains(key))
        {
            missing << key;
        }
    }
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter)
    {
        if (!goldLexicon.contains(QString(QChar(letter))))
        {
            missing << QString(QChar(letter));
        }
    }
    // All absent keys are gathered first, so one message can name them together, for example "to,
    // Q". The lexicons stay filled after this failure.
    if (!missing.isEmpty())
    {
        if (error)
        {
            *error = QCoreApplication::translate("PDFTarnG2P", "The pronunciation dictionary '%1' lacks the entries %2.")
                         .arg(QDir(folder).filePath(QStringLiteral("us_gold.json")), missing.join(QStringLiteral(", ")));
        }
        return false;
    }
    return true;
}

QString PDFTarnG2P::capitalized(const QString& text)
{
    if (text.isEmpty())
    {
        return QString();
    }
    // The rest is lowered too, so "McKay" becomes "Mckay". findEntry() depends on this to
    // recognise mixed-case words as not simply capitalised.
    return text.left(1).toUpper() + text.mid(1).toLower();
}

// The pointer refers into the hash and is valid only until that lexicon changes, for instance by
// another load(). The exact spelling is tried first, so "Polish" and "polish" can have different
// entries.
const PDFTarnG2P::Entry* PDFTarnG2P::findEntry(const Lexicon& lexicon, const QString& word) const
{
    auto it = lexicon.constFind(word);
    if (it != lexicon.cend())
    {
        return &it.value();
    }
    // A single letter gets no second try, which keeps "a" and "A" apart.
    if (word.size() < 2)
    {
        return nullptr;
    }

    const QString lower = word.toLower();
    QString other;
    if (word == lower)
    {
        other = capitalized(word);
    }
    else if (word == capitalized(word))
    {
        other = lower;
    }
    else
    {
        // Spellings such as "NASA" or "McKay" are neither lower case nor capitalised and match
        // only their exact key.
        return nullptr;
    }

    it = lexicon.constFind(other);
    return it != lexicon.cend() ? &it.value() : nullptr;
}

// Moves each stress mark to just before the next vowel by giving every character a sort position.
// In "ˌkæt" the mark gets 2 - 0.5 = 1.5, which falls between k at 1 and æ at 2, so the result is
// "kˌæt".
QString PDFTarnG2P::restressed(const QString& pronunciation)
{
    const qsizetype size = pronunciation.size();

    // Index of the first vowel at or after each position (-1 when there is none).
    std::vector<qsizetype> nextVowel(size + 1, -1);
    // Filling from the end needs one pass; the extra last element supplies -1 when the final
    // character is no vowel.
    for (qsizetype i = size - 1; i >= 0; --i)
    {
        nextVowel[i] = vowelSet.contains(pronunciation[i]) ? i : nextVowel[i + 1];
    }

    std::vector<std::pair<double, QChar>> characters;
    characters.reserve(size);
    for (qsizetype i = 0; i < size; ++i)
    {
        const QChar c = pronunciation[i];
        double position = double(i);
        // A mark with no vowel after it keeps its own index and so stays where it is.
        if ((c == primaryStress || c == secondaryStress) && nextVowel[i] >= 0)
        {
            position = double(nextVowel[i]) - 0.5;
        }
        characters.emplace_back(position, c);
    }
    // Two marks before the same vowel share one position, so the sort must be stable to keep their
    // order.
    std::stable_sort(characters.begin(), characters.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    QString result;
    result.reserve(size);
    for (const auto& item : characters)
    {
        result += item.second;
    }
    return result;
}

// Higher levels mean stronger stress: below -1 strips the marks, -1 to 0 weaken a primary one, and
// 0.5 upwards add or strengthen. The tests run in order, and later ones rely on the cases already
// returned.
QString PDFTarnG2P::applyStress(QString pronunciation, std::optional<double> stress)
{
    if (!stress || std::isnan(*stress))
    {
        return pronunciation;
    }

    const double level = *stress;
    const bool hasPrimary = pronunciation.contains(primaryStress);
    const bool hasSecondary = pronunciation.contains(secondaryStress);

    auto demote = [&]()
    {
        // Secondary marks must go before the primary ones are demoted, or the demoted marks would
        // be removed as well. "fˈIəɹfˌIɾəɹ" becomes "fˌIəɹfIɾəɹ".
        pronunciation.remove(secondaryStress);
        pronunciation.replace(primaryStress, secondaryStress);
        return pronunciation;
    };
    // Called only when there is no primary mark. Every secondary mark is raised, so several of
    // them give several primary marks.
    auto promote = [&]()
    {
        pronunciation.replace(secondaryStress, primaryStress);
        return pronunciation;
    };
    auto addMark = [&](QChar mark)
    {
        // Without a vowel the mark would have nothing to stand before, so the pronunciation stays
        // unmarked.
        if (!containsVowel(pronunciation))
        {
            return pronunciation;
        }
        return restressed(QString(mark) + pronunciation);
    };

    if (level < -1)
    {
        pronunciation.remove(primaryStress);
        pronunciation.remove(secondaryStress);
        return pronunciation;
    }
    // Unlike -0.5, this level also removes secondary marks from a word that has no primary one.
    if (level == -1)
    {
        return demote();
    }
    if ((level == -0.5 || level == 0) && hasPrimary)
    {
        return demote();
    }
    if (level == -0.5)
    {
        return pronunciation;
    }
    if (level == 0)
    {
        return hasSecondary ? pronunciation : addMark(secondaryStress);
    }
    // Even at level 1 an unmarked word gets only a secondary mark; a primary one is added only
    // above 1.
    if ((level == 0.5 || level == 1) && !hasPrimary && !hasSecondary)
    {
        return addMark(secondaryStress);
    }
    if (level == 0.5)
    {
        return pronunciation;
    }
    if (level == 1)
    {
        return (!hasPrimary && hasSecondary) ? promote() : pronunciation;
    }
    // Levels between the named steps, such as 0.75, change nothing.
    if (level < 1)
    {
        return pronunciation;
    }
    // Only levels above 1 get here, such as the 2.0 that phonemize() passes for words in capitals.
    if (hasPrimary)
    {
        return pronunciation;
    }
    return hasSecondary ? promote() : addMark(primaryStress);
}

}   // namespace pdfviewer
