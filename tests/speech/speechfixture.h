// SPDX-License-Identifier: AGPL-3.0-or-later
// A tiny voice folder with gold and silver lexicons, written by the tests at run time.
#pragma once

#include "speech/pdftarng2p.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>

namespace speechtest
{

// Spelled letters, each with its own primary stress as published lexicons give them.
inline QJsonObject letterEntries()
{
    // Pairs of key and phonemes. The keys are capitals, and JSON keys are case-sensitive, so "A"
    // or "I" cannot clash with a lower-case word.
    const char* letters[26][2] = { { "A", "ˈA" },   { "B", "bˈi" },  { "C", "sˈi" },   { "D", "dˈi" },  { "E", "ˈi" },   { "F", "ˈɛf" },
                                   { "G", "ʤˈi" },  { "H", "ˈAʧ" },  { "I", "ˈI" },    { "J", "ʤˈA" },  { "K", "kˈA" },  { "L", "ˈɛl" },
                                   { "M", "ˈɛm" },  { "N", "ˈɛn" },  { "O", "ˈO" },    { "P", "pˈi" },  { "Q", "kjˈu" }, { "R", "ˈɑɹ" },
                                   { "S", "ˈɛs" },  { "T", "tˈi" },  { "U", "jˈu" },   { "V", "vˈi" },  { "W", "dˈʌbəlju" },
                                   { "X", "ˈɛks" }, { "Y", "wˈI" },  { "Z", "zˈi" } };
    QJsonObject object;
    for (const auto& letter : letters)
    {
        // The phonemes hold characters outside ASCII, so the bytes are decoded as UTF-8
        // explicitly.
        object.insert(QString::fromUtf8(letter[0]), QString::fromUtf8(letter[1]));
    }
    return object;
}

// Starts from the letters, adds plain words, and ends with entries of other JSON shapes, so one
// lexicon covers both ordinary lookups and the unusual values.
inline QJsonObject goldEntries()
{
    QJsonObject object = letterEntries();
    const char* words[][2] = {
        { "am", "ˈæm" },         { "to", "tˈu" },         { "hello", "həlˈO" },     { "world", "wˈɜɹld" },   { "cat", "kˈæt" },
        { "dog", "dˈɔɡ" },       { "walk", "wˈɔk" },      { "need", "nˈid" },       { "stop", "stˈɑp" },     { "wait", "wˈAt" },
        { "bus", "bˈʌs" },       { "carry", "kˈæɹi" },    { "study", "stˈʌdi" },    { "Paris", "pˈɛɹɪs" },   { "nasa", "nˈæsə" },
        { "radar", "ɹˌAdɑɹ" },   { "kit", "kɪt" },        { "fire", "fˈIəɹ" },      { "eat", "ˈit" },        { "go", "ɡˈO" },
        { "apple", "ˈæpəl" },    { "here", "hˈɪɹ" },      { "want", "wˈɑnt" },      { "percent", "pəɹsˈɛnt" }, { "and", "ˈænd" },
        { "mayday", "mˈAdA" },   { "zero", "zˈiɹO" },     { "one", "wˈʌn" },        { "two", "tˈu" },        { "three", "θɹˈi" },
        { "four", "fˈɔɹ" },      { "five", "fˈIv" },      { "six", "sˈɪks" },       { "seven", "sˈɛvən" },   { "eight", "ˈAt" },
        { "nine", "nˈIn" },      { "nineteen", "nˌInˈtin" }, { "ninety", "nˈInti" }, { "hundred", "hˈʌndɹəd" }, { "minus", "mˈInəs" },
        { "dollar", "dˈɑləɹ" },  { "dollars", "dˈɑləɹz" }, { "cent", "sˈɛnt" },     { "cents", "sˈɛnts" },   { "point", "pˈYnt" },
        { "first", "fˈɜɹst" },   { "said", "sˈɛd" },      { "o'clock", "əklˈɑk" },  { "ten", "tˈɛn" },
    };
    for (const auto& word : words)
    {
        // Inserting replaces an entry with the same key, so a word repeated further down would win
        // over the earlier one.
        object.insert(QString::fromUtf8(word[0]), QString::fromUtf8(word[1]));
    }
    // Object forms: a pronunciation for an undetermined next sound, a null one, and one without DEFAULT.
    object.insert("read", QJsonObject{ { "DEFAULT", "ɹˈɛd" }, { "None", "ɹˈid" }, { "VERB", "ɹˈid" } });
    // The "None" key is present with a null value, which is a different case from the key being
    // absent, as in the entry below.
    object.insert("lead", QJsonObject{ { "DEFAULT", "lˈid" }, { "None", QJsonValue::Null } });
    object.insert("wind", QJsonObject{ { "VERB", "wˈInd" } });
    // This entry and the next two are neither a non-empty string nor an object: an empty string, a
    // number and an array.
    object.insert("empty", "");
    object.insert("count", 5);
    object.insert("list", QJsonArray{ "a", "b" });
    return object;
}

inline QJsonObject silverEntries()
{
    // "mayday" is also in gold with other phonemes, "mˈAdA" against "mˈAdˌAz", so a result shows
    // which lexicon it came from. "house" is in silver only.
    return QJsonObject{ { "house", "hˈWs" }, { "mayday", "mˈAdˌAz" }, { "i", "ˈaɪ" }, { "student's", "stˈudᵊnts" },
                        { "mister", "mˈɪstəɹ" }, { "smith", "smˈɪθ" }, { "doctor", "dˈɑktəɹ" } };
}

inline bool writeJson(const QString& path, const QJsonObject& object)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    {
        return false;
    }
    // A failed write gives -1. Even an empty object serializes to the two bytes "{}", so a
    // successful write is above zero.
    return file.write(QJsonDocument(object).toJson(QJsonDocument::Compact)) > 0;
}

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    {
        return false;
    }
    // Compares with the full size, so a short write fails while an empty array, 0 of 0 bytes,
    // succeeds.
    return file.write(bytes) == bytes.size();
}

// A voice folder with the standard tiny lexicons; the folder lives as long as the object.
struct VoiceFolder
{
    // Deletes the folder with its files on destruction, so a path taken from it is good only while
    // this object lives.
    QTemporaryDir dir;

    // Either lexicon can be replaced by a test; the defaults are built afresh for each call.
    bool write(const QJsonObject& gold = goldEntries(), const QJsonObject& silver = silverEntries())
    {
        // Stops at the first failure: without a valid folder nothing is written, and if gold
        // fails, silver is not tried.
        return dir.isValid() && writeJson(dir.filePath("us_gold.json"), gold) && writeJson(dir.filePath("us_silver.json"), silver);
    }

    QString path() const { return dir.path(); }
};

// A converter loaded from the standard tiny lexicons (fails the calling test when that does not work).
inline bool loadStandard(pdfviewer::PDFTarnG2P& g2p, VoiceFolder& folder)
{
    QString error;
    // The files must be written before the load reads them. The folder belongs to the caller and
    // outlives this call; the error text is dropped, and only success or failure is returned.
    return folder.write() && g2p.load(folder.path(), &error);
}

}   // namespace speechtest
