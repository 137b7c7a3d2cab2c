// SPDX-License-Identifier: AGPL-3.0-or-later
// Synthesis of the natural voice: the process-wide ONNX Runtime session, token ids, chunks and the voice styles.
#include "pdftarnnaturalspeech.h"
#include "pdftarng2p.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMutexLocker>
#include <QtCore/QSaveFile>
#include <QtCore/QThread>
#include <QtCore/QtEndian>

#include <onnxruntime_c_api.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace pdfviewer
{

namespace
{

// The oldest runtime whose C API holds every call made here.
constexpr uint32_t requiredApiVersion = 23;
// The style table has one row of 256 floats for each chunk length from 0 to 509, 510 rows in all.
// A voice file must therefore be exactly 256 * 510 * 4 = 522,240 bytes long.
constexpr int styleWidth = 256;
constexpr int styleRows = 510;
constexpr qint64 styleFileSize = qint64(styleWidth) * styleRows * sizeof(float);
// Upper bound of ids in one model run. runChunk adds two more tokens, so the model sees at most
// 502, and the length stays below the 510 style rows.
constexpr qsizetype chunkLength = 500;
// Measured from the start of a chunk, not from its end: the search for a space stops there, so a
// chunk cut at a space holds at least 101 ids.
constexpr qsizetype chunkLookBack = 100;

// Free functions and SynthesisEngine have no QObject tr(), so the context of the public class is
// named by hand.
QString tr(const char* text)
{
    return QCoreApplication::translate("PDFTarnNaturalSpeech", text);
}

// Holds what all voices share: runtime session, vocabulary, phoneme converter and loaded styles.
// Its methods don't lock; the caller takes the mutex first and keeps it for as long as it uses the
// engine or a style pointer from it.
class SynthesisEngine
{
public:
    // The session was created from the environment, so it goes first. Without an api pointer
    // neither can exist, because set-up fetches the API before creating them.
    ~SynthesisEngine()
    {
        if (api)
        {
            if (session)
            {
                api->ReleaseSession(session);
            }
            if (environment)
            {
                api->ReleaseEnv(environment);
            }
        }
    }

    bool initialize(QString* errorString);

    // The message of a failed call, and the status released; empty when the call succeeded.
    QString takeError(OrtStatus* status) const
    {
        if (!status)
        {
            // The runtime reports success as a null status.
            return QString();
        }
        // The text belongs to the status, so it is copied before the status is released.
        QString message = QString::fromUtf8(api->GetErrorMessage(status));
        api->ReleaseStatus(status);
        // Callers take an empty string for success, so a failure without a text must still yield
        // something.
        return message.isEmpty() ? QStringLiteral("?") : message;
    }

    const QList<float>* voiceStyle(const QString& voice, QString* errorString);
    QList<float> runChunk(const QList<qint64>& chunk, const QList<float>& style, double speed, QString* errorString);

    QMutex mutex;
    bool ready = false;
    // A non-empty text marks a set-up that failed for good; initialize returns it again instead of
    // retrying.
    QString errorString;
    QString voiceDirectory;
    const OrtApi* api = nullptr;
    OrtEnv* environment = nullptr;
    OrtSession* session = nullptr;
    std::vector<QByteArray> inputNames;
    std::vector<QByteArray> outputNames;
    // Element type of the model's speed input, read by loadSession. runChunk sends an int32 for
    // INT32 and a float for every other value.
    int speedType = ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
    QHash<char32_t, qint64> vocabulary;
    // Styles stay loaded once read, so each voice file is read successfully at most once per
    // process.
    QHash<QString, QList<float>> voiceStyles;
    PDFTarnG2P g2p;

private:
    bool loadSession(QString* message);
};

SynthesisEngine& engine()
{
    // Built on first use, with the language guaranteeing a single construction even when threads
    // race; the mutex inside then guards the contents.
    static SynthesisEngine instance;
    return instance;
}

int intraOpThreads()
{
    // Text that is no number also becomes 0 here.
    if (qEnvironmentVariableIsSet("PDFTARN_SPEECH_THREADS"))
    {
        // Passed on as it stands: 0 lets the runtime choose.
        return qEnvironmentVariable("PDFTARN_SPEECH_THREADS").toInt();
    }
    const int n = QThread::idealThreadCount();
    // Half the logical processors, at least 1 and at most 8: 1 gives 1, 8 gives 4, 17 gives 8, and
    // larger machines stay at 8.
    return n <= 17 ? std::max(n / 2, 1) : 8;
}

// Does the whole set-up on the first call and returns at once on later ones. The caller must hold
// the mutex. The voice folder comes first because the converter, the vocabulary and the model are
// all loaded from it.
bool SynthesisEngine::initialize(QString* error)
{
    if (ready)
    {
        return true;
    }

    // A failed set-up is final for the process: the caller gets the same text without new work.
    auto fail = [this, error](const QString& message) {
        errorString = message;
        if (error)
        {
            *error = message;
        }
        return false;
    };

    if (!errorString.isEmpty())
    {
        return fail(errorString);
    }

    voiceDirectory = PDFTarnNaturalSpeech::getVoiceDirectory();
    if (voiceDirectory.isEmpty())
    {
        return fail(tr("The natural voices are not installed (the folder of the voices was not found)."));
    }

    QString message;
    if (!g2p.loadAndCheck(voiceDirectory, &message))
    {
        return fail(message);
    }

    QFile vocabularyFile(QDir(voiceDirectory).filePath(QStringLiteral("vocab.json")));
    if (!vocabularyFile.open(QIODevice::ReadOnly))
    {
        return fail(tr("The vocabulary of the voice model is missing."));
    }
    const QJsonObject vocabularyObject = QJsonDocument::fromJson(vocabularyFile.readAll()).object();
    for (auto it = vocabularyObject.begin(); it != vocabularyObject.end(); ++it)
    {
        // Counted in code points, since a symbol outside the basic plane takes two QChars. Longer
        // keys are skipped because toIds looks up one code point at a time.
        const QList<uint> codePoints = it.key().toUcs4();
        if (codePoints.size() == 1)
        {
            vocabulary.insert(codePoints.front(), it.value().toInteger(0));
        }
    }

    const OrtApiBase* base = OrtGetApiBase();
    // GetApi returns null when the installed runtime is older than the requested API version.
    api = base ? base->GetApi(requiredApiVersion) : nullptr;
    if (!api)
    {
        const QString version = base ? QString::fromUtf8(base->GetVersionString()) : QStringLiteral("?");
        return fail(tr("The voice engine (ONNX Runtime %1) is older than PDF Tarn needs (1.%2 or newer). Reinstall PDF Tarn.")
                        .arg(version)
                        .arg(requiredApiVersion));
    }

    if (!loadSession(&message))
    {
        return fail(tr("The voice model can't be loaded: %1").arg(message));
    }

    // Set last, so no caller can run a model on an engine that is only partly set up.
    ready = true;
    return true;
}

bool SynthesisEngine::loadSession(QString* message)
{
    // The pattern of this method: store the error text, then test its length. A non-zero size
    // means that the call failed and message already holds the reason.
    if ((*message = takeError(api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "pdf-tarn", &environment))).size())
    {
        return false;
    }

    OrtSessionOptions* options = nullptr;
    if ((*message = takeError(api->CreateSessionOptions(&options))).size())
    {
        return false;
    }
    // Frees the options on every return below. The session doesn't need them once CreateSession
    // has returned.
    struct OptionsGuard
    {
        const OrtApi* api;
        OrtSessionOptions* options;
        ~OptionsGuard() { api->ReleaseSessionOptions(options); }
    } optionsGuard{ api, options };

    // The second call runs only when the first succeeded, so it can't overwrite the first error
    // with an empty text.
    if ((*message = takeError(api->SetIntraOpNumThreads(options, intraOpThreads()))).size() ||
        (*message = takeError(api->SetSessionGraphOptimizationLevel(options, ORT_ENABLE_ALL))).size())
    {
        return false;
    }

    const QString modelName = qEnvironmentVariableIsSet("PDFTARN_SPEECH_MODEL") ? qEnvironmentVariable("PDFTARN_SPEECH_MODEL")
                                                                                 : QStringLiteral("kokoro.onnx");
    // QDir::filePath leaves an absolute path as it is, so the environment variable may name a
    // model outside the voice folder.
    const QByteArray modelPath = QFile::encodeName(QDir(voiceDirectory).filePath(modelName));
    if ((*message = takeError(api->CreateSession(environment, modelPath.constData(), options, &session))).size())
    {
        return false;
    }

    OrtAllocator* allocator = nullptr;
    if ((*message = takeError(api->GetAllocatorWithDefaultOptions(&allocator))).size())
    {
        return false;
    }

    // Reads the input or output names in the model's own order. runChunk depends on that order to
    // pair each value with its name.
    auto readNames = [&](bool inputs, std::vector<QByteArray>& names) {
        size_t count = 0;
        if ((*message = takeError(inputs ? api->SessionGetInputCount(session, &count) : api->SessionGetOutputCount(session, &count))).size())
        {
            return false;
        }
        for (size_t i = 0; i < count; ++i)
        {
            char* name = nullptr;
            if ((*message = takeError(inputs ? api->SessionGetInputName(session, i, allocator, &name)
                                             : api->SessionGetOutputName(session, i, allocator, &name)))
                    .size())
            {
                return false;
            }
            // Copies the name, which the allocator owns, before it is freed on the next line.
            names.emplace_back(name);
            takeError(api->AllocatorFree(allocator, name));

            // The speed may be declared as an integer or a float, so its type is noted here for
            // runChunk to build a matching tensor.
            if (inputs && names.back().contains("speed"))
            {
                OrtTypeInfo* typeInfo = nullptr;
                if ((*message = takeError(api->SessionGetInputTypeInfo(session, i, &typeInfo))).size())
                {
                    return false;
                }
                // Points into typeInfo and is not released on its own, so typeInfo must live until
                // the element type has been read. It stays null when the input is no tensor.
                const OrtTensorTypeAndShapeInfo* tensorInfo = nullptr;
                ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
                *message = takeError(api->CastTypeInfoToTensorInfo(typeInfo, &tensorInfo));
                if (message->isEmpty() && tensorInfo)
                {
                    *message = takeError(api->GetTensorElementType(tensorInfo, &type));
                }
                api->ReleaseTypeInfo(typeInfo);
                if (!message->isEmpty())
                {
                    return false;
                }
                speedType = type;
            }
        }
        return true;
    };
    return readNames(true, inputNames) && readNames(false, outputNames);
}

// Returns the style table of a voice, from the cache or from its file, or null with an error. The
// pointer leads into the hash, and a later insert may move the entries, so don't keep it across
// the loading of another voice.
const QList<float>* SynthesisEngine::voiceStyle(const QString& voice, QString* error)
{
    auto it = voiceStyles.constFind(voice);
    if (it != voiceStyles.cend())
    {
        return &it.value();
    }

    // A file of another size is no style table of this model; it is looked for again on the next call.
    QFile file(QDir(voiceDirectory).filePath(QStringLiteral("voices/%1.bin").arg(voice)));
    QByteArray bytes;
    // The size is tested before reading, so a file of the wrong length is never loaded into
    // memory.
    if (file.open(QIODevice::ReadOnly) && file.size() == styleFileSize)
    {
        bytes = file.readAll();
    }
    // Catches a file that didn't open, one of the wrong size and a read that came up short, all
    // with the same message.
    if (bytes.size() != styleFileSize)
    {
        if (error)
        {
            *error = tr("The voice '%1' is missing.").arg(voice);
        }
        return nullptr;
    }

    QList<float> style(styleWidth * styleRows);
    for (qsizetype i = 0; i < style.size(); ++i)
    {
        // The file stores little-endian floats row by row; the conversion keeps the values right
        // on a big-endian machine too.
        style[i] = qFromLittleEndian<float>(bytes.constData() + i * sizeof(float));
    }
    return &voiceStyles.insert(voice, std::move(style)).value();
}

// Runs the model once on at most chunkLength ids from runIds. After the first failure message is
// non-empty and the later steps are skipped, so control always reaches cleanUp at the end.
QList<float> SynthesisEngine::runChunk(const QList<qint64>& chunk, const QList<float>& style, double speed, QString* error)
{
    const qsizetype length = chunk.size();
    // The ids are framed by a 0 on each side: 5, 7 becomes 0, 5, 7, 0.
    std::vector<int64_t> tokens(length + 2, 0);
    std::copy(chunk.cbegin(), chunk.cend(), tokens.begin() + 1);
    // The row is chosen by the number of ids without the two zeros: 40 ids take row 40, the floats
    // from 10,240 up to but not including 10,496. The limit keeps longer input inside the table.
    const qsizetype row = std::min<qsizetype>(length, styleRows - 1);
    std::vector<float> styleVector(style.cbegin() + row * styleWidth, style.cbegin() + (row + 1) * styleWidth);
    float speedFloat = float(speed);
    // For a model with an integer speed, rounded to the nearest whole number: 1.4 becomes 1 and
    // 1.5 becomes 2.
    int32_t speedInt = int32_t(std::lround(speedFloat));

    QString message;
    OrtMemoryInfo* memoryInfo = nullptr;
    std::vector<OrtValue*> inputs;
    OrtValue* output = nullptr;
    QList<float> samples;

    auto cleanUp = [&]() {
        for (OrtValue* value : inputs)
        {
            api->ReleaseValue(value);
        }
        if (output)
        {
            api->ReleaseValue(output);
        }
        if (memoryInfo)
        {
            api->ReleaseMemoryInfo(memoryInfo);
        }
    };

    message = takeError(api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memoryInfo));
    const int64_t styleShape[] = { 1, styleWidth };
    const int64_t speedShape[] = { 1 };
    const int64_t tokenShape[] = { 1, int64_t(tokens.size()) };
    // Follows inputNames so that inputs[i] belongs to name i when Run gets both lists. An input
    // whose name contains neither "style" nor "speed" receives the tokens.
    for (size_t i = 0; message.isEmpty() && i < inputNames.size(); ++i)
    {
        OrtValue* value = nullptr;
        const QByteArray& name = inputNames[i];
        if (name.contains("style"))
        {
            // The tensor refers to the given memory without copying it. The style, speed and token
            // variables must therefore stay unchanged in place until Run has returned.
            message = takeError(api->CreateTensorWithDataAsOrtValue(memoryInfo, styleVector.data(), styleVector.size() * sizeof(float), styleShape,
                                                                    2, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &value));
        }
        else if (name.contains("speed"))
        {
            const bool asInt = speedType == ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32;
            message = takeError(api->CreateTensorWithDataAsOrtValue(
                memoryInfo, asInt ? static_cast<void*>(&speedInt) : static_cast<void*>(&speedFloat), asInt ? sizeof(speedInt) : sizeof(speedFloat),
                speedShape, 1, asInt ? ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32 : ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &value));
        }
        else
        {
            message = takeError(api->CreateTensorWithDataAsOrtValue(memoryInfo, tokens.data(), tokens.size() * sizeof(int64_t), tokenShape, 2,
                                                                    ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, &value));
        }
        // Null values stay out of the list, so cleanUp releases just what was created.
        if (value)
        {
            inputs.push_back(value);
        }
    }

    if (message.isEmpty() && outputNames.empty())
    {
        message = tr("the voice model has no output.");
    }

    if (message.isEmpty())
    {
        std::vector<const char*> names;
        for (const QByteArray& name : inputNames)
        {
            names.push_back(name.constData());
        }
        // Only the model's first output is requested; it is taken as the audio.
        const char* outputName = outputNames.front().constData();
        message = takeError(api->Run(session, nullptr, names.data(), inputs.data(), inputs.size(), &outputName, 1, &output));
    }

    // The model is outside data: only a float tensor is read, and only as far as its shape says.
    if (message.isEmpty())
    {
        ONNXType type = ONNX_TYPE_UNKNOWN;
        message = takeError(api->GetValueType(output, &type));
        OrtTensorTypeAndShapeInfo* info = nullptr;
        if (message.isEmpty() && type == ONNX_TYPE_TENSOR)
        {
            message = takeError(api->GetTensorTypeAndShape(output, &info));
        }
        ONNXTensorElementDataType elementType = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
        size_t count = 0;
        if (message.isEmpty() && info)
        {
            message = takeError(api->GetTensorElementType(info, &elementType));
            if (message.isEmpty())
            {
                message = takeError(api->GetTensorShapeElementCount(info, &count));
            }
        }
        if (info)
        {
            api->ReleaseTensorTypeAndShapeInfo(info);
        }
        // An output that is no tensor never gets an element type, so it ends here as well.
        if (message.isEmpty() && elementType != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        {
            message = tr("the output of the voice model is no float tensor.");
        }
        float* data = nullptr;
        // An empty tensor is no error: samples stays empty and so does the message.
        if (message.isEmpty() && count > 0)
        {
            message = takeError(api->GetTensorMutableData(output, reinterpret_cast<void**>(&data)));
        }
        if (message.isEmpty() && data)
        {
            // Copies the samples, because the memory belongs to output, which cleanUp releases.
            samples = QList<float>(data, data + count);
        }
    }

    cleanUp();
    if (!message.isEmpty() && error)
    {
        *error = tr("The speech can't be created: %1").arg(message);
    }
    return samples;
}

// Token ids of a phoneme string; symbols outside the vocabulary are dropped.
QList<qint64> toIds(const SynthesisEngine& synthesis, const QString& phonemes)
{
    QList<qint64> ids;
    // Walks code points rather than QChars, to match the keys of the vocabulary.
    for (const uint codePoint : phonemes.toUcs4())
    {
        const auto it = synthesis.vocabulary.constFind(codePoint);
        if (it != synthesis.vocabulary.cend())
        {
            ids << it.value();
        }
    }
    return ids;
}

// The samples of token ids, chunk by chunk; the engine is set up and its mutex held.
QList<float> runIds(SynthesisEngine& synthesis, const QList<qint64>& ids, const QString& voice, double speed, QString* errorString)
{
    // Looked up before the test for empty ids, so a missing voice is reported even when there is
    // nothing to say. The pointer holds through the loop because runChunk adds no styles.
    const QList<float>* style = synthesis.voiceStyle(voice, errorString);
    QList<float> samples;
    if (!style || ids.isEmpty())
    {
        return samples;
    }

    // Without a space in the vocabulary this is -1, and long runs are then cut at the full 500
    // ids.
    const qint64 spaceId = synthesis.vocabulary.value(U' ', -1);
    const qsizetype n = ids.size();
    qsizetype start = 0;
    while (start < n)
    {
        qsizetype end = std::min(start + chunkLength, n);
        // What fits into one chunk is taken whole. With 1,200 ids and the last space of the first
        // 500 at index 479, the first chunk covers 0 to 479, keeping the space, and the next
        // starts at 480.
        if (start + chunkLength < n)
        {
            // End a long run just after a space, when one lies far enough in.
            for (qsizetype i = end; i > start + chunkLookBack; --i)
            {
                if (ids[i - 1] == spaceId)
                {
                    end = i;
                    break;
                }
            }
        }

        // A fresh string for each chunk, so that text already in the caller's errorString isn't
        // taken for a failure.
        QString error;
        const QList<float> chunkSamples = synthesis.runChunk(ids.mid(start, end - start), *style, speed, &error);
        if (!error.isEmpty())
        {
            if (errorString)
            {
                *errorString = error;
            }
            // Drops the chunks already done, so a failure never returns part of the speech.
            return QList<float>();
        }
        samples << chunkSamples;
        start = end;
    }
    return samples;
}

}   // namespace

QList<qint64> PDFTarnNaturalSpeech::phonemesToIds(const QString& phonemes, QString* errorString)
{
    SynthesisEngine& synthesis = engine();
    QMutexLocker locker(&synthesis.mutex);
    // Every entry point calls initialize under the lock; after the first success it costs a single
    // test.
    return synthesis.initialize(errorString) ? toIds(synthesis, phonemes) : QList<qint64>();
}

QList<float> PDFTarnNaturalSpeech::synthesizeIds(const QList<qint64>& ids, const QString& voice, double speed, QString* errorString)
{
    SynthesisEngine& synthesis = engine();
    QMutexLocker locker(&synthesis.mutex);
    return synthesis.initialize(errorString) ? runIds(synthesis, ids, voice, speed, errorString) : QList<float>();
}

QList<float> PDFTarnNaturalSpeech::synthesize(const QString& text, const QString& voice, double speed, QString* errorString)
{
    SynthesisEngine& synthesis = engine();
    // Set-up, conversion and every model run of all voices happen one at a time.
    QMutexLocker locker(&synthesis.mutex);
    // Checks the voice before the text is converted, so a missing one fails without that work. The
    // style is then cached, and runIds finds it without reading the file again.
    if (!synthesis.initialize(errorString) || !synthesis.voiceStyle(voice, errorString))
    {
        return QList<float>();
    }
    return runIds(synthesis, toIds(synthesis, synthesis.g2p.phonemize(text, nullptr)), voice, speed, errorString);
}

bool PDFTarnNaturalSpeech::saveWav(const QString& fileName, const QList<float>& samples)
{
    // Two bytes per mono sample: one second, 24,000 samples, makes 48,000 bytes of data and a file
    // of 48,044 with the header.
    const quint32 dataSize = quint32(samples.size() * 2);
    QByteArray bytes;
    bytes.reserve(44 + dataSize);
    // WAV numbers are little-endian, so the byte order is fixed here whatever the machine uses.
    auto put16 = [&bytes](quint16 value) {
        const quint16 little = qToLittleEndian(value);
        bytes.append(reinterpret_cast<const char*>(&little), 2);
    };
    auto put32 = [&bytes](quint32 value) {
        const quint32 little = qToLittleEndian(value);
        bytes.append(reinterpret_cast<const char*>(&little), 4);
    };
    bytes.append("RIFF");
    // The size of all that follows this field: 4 bytes for "WAVE", 8 + 16 for the format chunk and
    // 8 for the data chunk's header make 36, plus the samples.
    put32(36 + dataSize);
    bytes.append("WAVEfmt ");
    // Length of the six format fields that follow, up to the bits per sample.
    put32(16);
    put16(1);       // PCM
    put16(1);       // channels
    put32(24000);   // samples per second
    put32(48000);   // bytes per second
    put16(2);       // bytes per frame
    put16(16);      // bits per sample
    bytes.append("data");
    put32(dataSize);
    for (const float sample : samples)
    {
        // Clamping comes first because a value beyond 1.0 would wrap around in 16 bits. The
        // results run from -32767 to 32767; 0.5 becomes 16384.
        put16(quint16(qint16(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f))));
    }

    // A failed write leaves an existing file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
    {
        return false;
    }
    // The bytes go to a temporary file, which commit puts in place of the target. After a short
    // write commit isn't called, and the temporary file is discarded.
    return file.write(bytes) == bytes.size() && file.commit();
}

}   // namespace pdfviewer
