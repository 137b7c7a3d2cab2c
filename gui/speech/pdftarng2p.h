// SPDX-License-Identifier: AGPL-3.0-or-later
// English grapheme-to-phoneme conversion for the natural voice.
//
// PDFTarnG2P turns English text into the phoneme string the voice model reads. It pronounces words mainly
// from two pronunciation lexicons installed with the voice (a gold one of higher confidence and a silver
// one), derives -s, -ed and -ing forms from known stems, splits compounds, spells unknown words letter by
// letter and reads numbers, clock times and common abbreviations. After load() the object is only read, so
// a loaded instance can be shared between threads.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace pdfviewer
{

class PDFTarnG2P
{
public:
    // One pronunciation of a lexicon key.
    struct Entry
    {
        QString phonemes;
        // Used instead of phonemes when the sound after the word is undetermined (end of text, a pause).
        std::optional<QString> nonePhonemes;
    };

    using Lexicon = QHash<QString, Entry>;

    // What the phonemizer knows about the word to the right of the one being pronounced.
    struct Context
    {
        std::optional<bool> nextVowel;   // next sound is a vowel / a consonant / undetermined
        bool nextIsTo = false;           // the token to the right is "to" in any letter case
    };

    // One token of a sentence, in text order.
    struct Token
    {
        QString text;
        QString phonemes;
        bool isPunctuation = false;
        bool isDotted = false;     // 'U.S.A.', read letter by letter
        bool spaceAfter = false;   // a gap in the text follows this token
    };

    // How a number token is to be read, as words (before they are turned into phonemes).
    struct NumberReading
    {
        bool negative = false;   // said as "minus" in front of the words
        QString words;
        bool plural = false;     // ending "s" or "'s": plural/possessive ending added to the phonemes
    };

    // Phoneme classes of the voice model's alphabet; a character belongs to a set when the string holds it.
    static const QString vowelSet;
    static const QString consonantSet;
    static const QString flapVowelSet;
    static const QString punctuationSet;

    // Reads "us_gold.json" and "us_silver.json" from the folder and merges the built-in words into the gold
    // lexicon. A missing file stores a message in *error; a file with no usable entries returns false and
    // leaves *error as it was.
    bool load(const QString& folder, QString* error);

    // load() for the voice set-up: every failure comes with a message, and a gold lexicon that lacks the
    // entries the rules rely on ("am", "to" and the letters "A" to "Z") is refused too.
    bool loadAndCheck(const QString& folder, QString* error);

    // The entries load() read: the gold lexicon with the built-in words, and the silver lexicon.
    const Lexicon& gold() const { return goldLexicon; }
    const Lexicon& silver() const { return silverLexicon; }

    // The entry of a word in the given lexicon (one of this object's), trying one case variant:
    // lower-case words also find their capitalised key and capitalised words their lower-case key.
    const Entry* findEntry(const Lexicon& lexicon, const QString& word) const;

    // Adjusts the stress marks of a pronunciation to a stress level (none leaves it unchanged).
    static QString applyStress(QString pronunciation, std::optional<double> stress);

    // Word pronunciation; an empty optional means no pronunciation.
    std::optional<QString> getWord(QString word, std::optional<double> stress, const Context& context) const;
    std::optional<QString> getUnknownWord(const QString& word, const Context& context) const;
    std::optional<QString> getNNP(const QString& word) const;
    std::optional<QString> lookup(QString word, std::optional<double> stress, const Context& context, int* rating) const;
    QString lookupWords(const QString& text) const;
    std::optional<QString> getSpecialCase(const QString& word, std::optional<double> stress, const Context& context) const;
    bool isKnown(const QString& word) const;
    std::optional<QString> stemS(const QString& word, std::optional<double> stress, const Context& context) const;
    std::optional<QString> stemEd(const QString& word, std::optional<double> stress, const Context& context) const;
    std::optional<QString> stemIng(const QString& word, std::optional<double> stress, const Context& context) const;
    static QString suffixS(const QString& pronunciation);
    static QString suffixEd(const QString& pronunciation);
    static QString suffixIng(const QString& pronunciation);

    // Numbers: the words a number token is read as, and its phonemes.
    static std::optional<NumberReading> readNumber(QString text);
    std::optional<QString> getNumber(QString text) const;

    // Text preparation: typographic characters, dashes and clock times, then the tokens.
    static QString normalize(const QString& text);
    static QList<Token> tokenize(const QString& text);

    // The phoneme string of one sentence. Words whose pronunciation had to be guessed are appended to
    // guessedWords when it is given (from the end of the sentence towards its start).
    QString phonemize(const QString& text, QList<QString>* guessedWords) const;

    // Cuts text into sentences and over-long sentences into pieces of at most 301 characters.
    static QStringList splitSentences(const QString& text);

    // The words one sentence is said as, before pronunciation: numbers, dates, addresses and abbreviations
    // written out, spelled letters apart, the punctuation that makes the pauses kept.
    static QString spokenWords(const QString& sentence);

private:
    friend struct PDFTarnG2PTestAccess;

    static QString capitalized(const QString& text);
    static QString restressed(const QString& pronunciation);

    void insertEntry(Lexicon& lexicon, const QString& key, const Entry& entry);

    Lexicon goldLexicon;
    Lexicon silverLexicon;
    // Length of the longest key of both lexicons: no longer word part can be found, which bounds the
    // compound split of very long words.
    qsizetype longestKey = 0;
};

}   // namespace pdfviewer
