// SPDX-License-Identifier: AGPL-3.0-or-later
// Stream filters: undoing (and for Flate also applying) the encodings of stream data.
#pragma once

#include "pdfobject.h"

#include <QtCore/QByteArray>

#include <vector>

namespace pdf
{

class PDFObjectStorage;

// Decoded stream data is never allowed to grow beyond this, whatever the stream claims.
constexpr qint64 PDF_MAX_DECODED_STREAM_SIZE = qint64(1) << 30;

class VANTORCORE_EXPORT PDFStreamFilter
{
public:
    virtual ~PDFStreamFilter();

    // Undoes the filter. `decodeParameters` is the filter's entry of /DecodeParms
    // (null, a dictionary or a reference to one); `storage` resolves references and
    // may be null. Throws PDFException on damaged data and when the result would
    // exceed maxOutputSize.
    virtual QByteArray apply(const QByteArray& data, const PDFObject& decodeParameters, const PDFObjectStorage* storage,
                             qint64 maxOutputSize = PDF_MAX_DECODED_STREAM_SIZE) const = 0;
};

class VANTORCORE_EXPORT PDFFlateDecodeFilter : public PDFStreamFilter
{
public:
    QByteArray apply(const QByteArray& data, const PDFObject& decodeParameters, const PDFObjectStorage* storage,
                     qint64 maxOutputSize = PDF_MAX_DECODED_STREAM_SIZE) const override;

    // A zlib stream of the data, as /FlateDecode expects it; level is zlib's
    // (0 to 9, -1 for its default balance of size and speed).
    static QByteArray compress(const QByteArray& data, int level = 9);
    // Inflates a zlib stream; no predictor.
    static QByteArray uncompress(const QByteArray& data, qint64 maxOutputSize = PDF_MAX_DECODED_STREAM_SIZE);
};

class VANTORCORE_EXPORT PDFLzwDecodeFilter : public PDFStreamFilter
{
public:
    QByteArray apply(const QByteArray& data, const PDFObject& decodeParameters, const PDFObjectStorage* storage,
                     qint64 maxOutputSize = PDF_MAX_DECODED_STREAM_SIZE) const override;
};

class VANTORCORE_EXPORT PDFAsciiHexDecodeFilter : public PDFStreamFilter
{
public:
    QByteArray apply(const QByteArray& data, const PDFObject& decodeParameters, const PDFObjectStorage* storage,
                     qint64 maxOutputSize = PDF_MAX_DECODED_STREAM_SIZE) const override;
};

class VANTORCORE_EXPORT PDFAscii85DecodeFilter : public PDFStreamFilter
{
public:
    QByteArray apply(const QByteArray& data, const PDFObject& decodeParameters, const PDFObjectStorage* storage,
                     qint64 maxOutputSize = PDF_MAX_DECODED_STREAM_SIZE) const override;
};

class VANTORCORE_EXPORT PDFRunLengthDecodeFilter : public PDFStreamFilter
{
public:
    QByteArray apply(const QByteArray& data, const PDFObject& decodeParameters, const PDFObjectStorage* storage,
                     qint64 maxOutputSize = PDF_MAX_DECODED_STREAM_SIZE) const override;
};

// Applies the /Predictor of /DecodeParms (PNG 10..15, TIFF 2) to Flate or LZW output.
class VANTORCORE_EXPORT PDFStreamPredictor
{
public:
    static QByteArray apply(const QByteArray& data, const PDFObject& decodeParameters, const PDFObjectStorage* storage);
};

class VANTORCORE_EXPORT PDFStreamFilterStorage
{
public:
    struct Filter
    {
        QByteArray name;          // full name, abbreviations expanded
        PDFObject parameters;     // its /DecodeParms entry, resolved (null when none)
    };

    struct DecodeResult
    {
        QByteArray data;
        // Image filters (DCT, JPX, JBIG2, CCITT) not undone, first one first.
        std::vector<Filter> remainingFilters;
    };

    // The filter of a name (full or abbreviated), null for image filters and unknown names.
    static const PDFStreamFilter* getFilter(const QByteArray& name);
    // Full name of a filter given by its abbreviation ("Fl" -> "FlateDecode"); other names unchanged.
    static QByteArray getFullFilterName(const QByteArray& name);
    static bool isImageFilter(const QByteArray& name);

    // The /Filter chain of a stream with the matching /DecodeParms.
    // Throws PDFException when /Filter is neither a name nor an array of names.
    static std::vector<Filter> getFilters(const PDFStream* stream, const PDFObjectStorage* storage);

    // Undoes the filters up to the first image filter. Throws PDFException on damaged
    // data, unknown filters and results beyond the size limits.
    static DecodeResult decodeStream(const PDFStream* stream, const PDFObjectStorage* storage,
                                     qint64 maxOutputSize = PDF_MAX_DECODED_STREAM_SIZE);
    static QByteArray getDecodedStream(const PDFStream* stream, const PDFObjectStorage* storage,
                                       qint64 maxOutputSize = PDF_MAX_DECODED_STREAM_SIZE);
};

}   // namespace pdf
