// SPDX-License-Identifier: AGPL-3.0-or-later
// Fuzzing the image decoder: the first bytes choose the filter, colour space, depth, size, mask and decode array of
// an image XObject, the rest is its data. Every image decodes to a picture of its size or fails with a text, in
// bounded memory, whatever the data's own headers (JPEG, JPEG 2000, JBIG2) claim.
//   tests/fuzz/make-corpus.sh seeds images
//   fuzz_images corpus seeds/images -max_total_time=600 -rss_limit_mb=2048 -timeout=10
#include "fuzzcommon.h"

#include "pdfglobal.h"
#include "pdfimagedecode.h"

using namespace pdf;
using fuzz::check;

namespace
{

PDFObject name(const char* value)
{
    return PDFObject::createName(QByteArray(value));
}

PDFObject integer(PDFInteger value)
{
    return PDFObject::createInteger(value);
}

// The image's filter and its parameters.
void addFilter(PDFDictionary& dictionary, uint8_t choice, uint8_t parameter)
{
    PDFDictionary parameters;
    // The remainder is 0 to 11 and each value has its case, so no default is needed; a byte of 14
    // picks case 2.
    switch (choice % 12)
    {
        // No Filter entry at all, so the data stands as raw samples.
        case 0:
            return;
        case 1:
            dictionary.setEntry("Filter", name("FlateDecode"));
            break;
        case 2:
            // Flate with a PNG or TIFF predictor of any width.
            dictionary.setEntry("Filter", name("FlateDecode"));
            // An odd parameter gives the TIFF predictor 2, an even one a PNG predictor of 10, 12
            // or 14. With 7 the entries are Predictor 2, Colors 4, BitsPerComponent 4 and Columns
            // 8. None of them is taken from the image dictionary, so the predictor's row layout
            // may disagree with the image's.
            parameters.setEntry("Predictor", integer(parameter % 2 ? 2 : 10 + parameter % 6));
            parameters.setEntry("Colors", integer(1 + parameter % 4));
            parameters.setEntry("BitsPerComponent", integer(1 << (parameter % 5)));
            parameters.setEntry("Columns", integer(1 + parameter));
            break;
        case 3:
            dictionary.setEntry("Filter", name("DCTDecode"));
            // Even parameters leave ColorTransform out, so the case without the entry is reached
            // too; the odd values 9, 7 and 5 give 0, 1 and 2.
            if (parameter % 2)
            {
                parameters.setEntry("ColorTransform", integer(parameter % 3));
            }
            break;
        case 4:
            dictionary.setEntry("Filter", name("JPXDecode"));
            break;
        case 5:
            dictionary.setEntry("Filter", name("JBIG2Decode"));
            break;
        case 6:
            dictionary.setEntry("Filter", name("CCITTFaxDecode"));
            // Gives -1, 0 or 1, which select Group 4, one-dimensional Group 3 and mixed Group 3
            // coding.
            parameters.setEntry("K", integer(int(parameter % 3) - 1));
            // Ranges from 1 to 2041 whatever the image's own Width is, so coded rows can be
            // shorter or longer than the picture's.
            parameters.setEntry("Columns", integer(1 + parameter * 8));
            parameters.setEntry("BlackIs1", PDFObject::createBool(parameter & 0x40));
            parameters.setEntry("EncodedByteAlign", PDFObject::createBool(parameter & 0x80));
            break;
        case 7:
            dictionary.setEntry("Filter", name("LZWDecode"));
            parameters.setEntry("EarlyChange", integer(parameter % 2));
            break;
        case 8:
            dictionary.setEntry("Filter", name("RunLengthDecode"));
            break;
        case 9:
            dictionary.setEntry("Filter", name("ASCIIHexDecode"));
            break;
        case 10:
            dictionary.setEntry("Filter", name("ASCII85Decode"));
            break;
        case 11:
            // A chain of two filters.
            dictionary.setEntry("Filter", PDFObject::createArray(PDFArray({ name("ASCIIHexDecode"), name("FlateDecode") })));
            // Nothing was put in parameters for the chain, so there is no DecodeParms to write.
            return;
    }
    // Filters that took no parameters get no DecodeParms entry rather than an empty dictionary.
    if (parameters.getCount() > 0)
    {
        dictionary.setEntry("DecodeParms", PDFObject::createDictionary(std::move(parameters)));
    }
}

// A colour space and its number of components.
PDFObject colourSpace(uint8_t choice, int* components)
{
    switch (choice % 8)
    {
        case 0:
            *components = 1;
            return name("DeviceGray");
        case 1:
            *components = 3;
            return name("DeviceRGB");
        case 2:
            *components = 4;
            return name("DeviceCMYK");
        case 3:
            *components = 1;
            // The highest index is 0 to 31, but the table has only four RGB entries: a choice of
            // 27 gives 3, which fits, while 251 gives 31, far past its end.
            return PDFObject::createArray(PDFArray({ name("Indexed"), name("DeviceRGB"), integer(choice / 8),
                                                     PDFObject::createString(QByteArray::fromHex("ff000000ff000000ffffff00")) }));
        case 4:
        {
            PDFDictionary lab;
            lab.setEntry("WhitePoint", PDFObject::createArray(PDFArray({ PDFObject::createReal(0.95), integer(1), PDFObject::createReal(1.09) })));
            *components = 3;
            return PDFObject::createArray(PDFArray({ name("Lab"), PDFObject::createDictionary(std::move(lab)) }));
        }
        case 5:
            *components = 1;
            // A bare name, without the parameter dictionary that the PDF standard pairs with this
            // space.
            return name("CalGray");
        case 6:
            // Indexed over a base that is itself unusable.
            *components = 1;
            return PDFObject::createArray(PDFArray({ name("Indexed"), name("Pattern"), integer(1), PDFObject::createString("ab") }));
        // Only remainder 7 gets here. Zero components tells the caller that the space has no
        // usable count.
        default:
            *components = 0;
            return name("NoSuchSpace");
    }
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The eight header bytes are read unconditionally below, and size - 8 would wrap around for
    // less. Exactly eight bytes is accepted and gives empty image data.
    if (size < 8)
    {
        return 0;
    }
    // Both sides stay within 1 to 256, so neither is ever zero. Bytes 70 and 5 give 1 + 6 + 64 =
    // 71.
    const int width = 1 + data[3] % 64 + (data[4] % 4) * 64;
    const int height = 1 + data[5] % 64 + (data[6] % 4) * 64;
    const uint8_t flags = data[7];
    const int bits = 1 << (data[2] % 5);   // 1, 2, 4, 8, 16

    PDFDictionary dictionary;
    dictionary.setEntry("Type", name("XObject"));
    dictionary.setEntry("Subtype", name("Image"));
    dictionary.setEntry("Width", integer(width));
    dictionary.setEntry("Height", integer(height));
    // Stays 1 for a stencil mask, which has no colour space to set it.
    int components = 1;
    if (flags & 0x01)
    {
        dictionary.setEntry("ImageMask", PDFObject::createBool(true));
        dictionary.setEntry("BitsPerComponent", integer(1));
    }
    else
    {
        dictionary.setEntry("ColorSpace", colourSpace(data[1], &components));
        dictionary.setEntry("BitsPerComponent", integer(bits));
    }
    if (flags & 0x02)
    {
        PDFArray decode;
        // One inverted pair per component, so DeviceRGB gets 1 0 1 0 1 0. The lower bound of 1
        // keeps the array from being empty for the unknown space.
        for (int i = 0; i < std::max(components, 1); ++i)
        {
            decode.appendItem(integer(1));
            decode.appendItem(integer(0));
        }
        dictionary.setEntry("Decode", PDFObject::createArray(std::move(decode)));
    }
    if (flags & 0x04)
    {
        // A colour key mask, possibly of the wrong length.
        dictionary.setEntry("Mask", PDFObject::createArray(PDFArray({ integer(0), integer(data[1]) })));
    }
    // data[1] serves as filter parameter, colour space choice and upper limit of the colour key,
    // so these vary together: 9 means DeviceRGB and, with case 2, predictor 2 with two colours.
    addFilter(dictionary, data[0], data[1]);

    const QByteArray content = fuzz::bytesOf(data + 8, size - 8);
    PDFObjectStorage storage;
    if (flags & 0x08)
    {
        // A soft mask in the storage: the same data read as a grey image.
        PDFDictionary mask;
        mask.setEntry("Type", name("XObject"));
        mask.setEntry("Subtype", name("Image"));
        // The size bytes are swapped against the image's and reduced to 1 to 32, so the mask
        // usually differs from the image in size and shape.
        mask.setEntry("Width", integer(1 + data[6] % 32));
        mask.setEntry("Height", integer(1 + data[5] % 32));
        mask.setEntry("ColorSpace", name("DeviceGray"));
        mask.setEntry("BitsPerComponent", integer(8));
        // The image holds only a reference, so the mask has to be in the storage that is handed to
        // the decoder below.
        const PDFObjectReference reference = storage.addObject(PDFObject::createStream(PDFStream(std::move(mask), content)));
        dictionary.setEntry("SMask", PDFObject::createReference(reference));
    }

    // The dictionary is moved from here, so every entry must be set before this line.
    const PDFStream stream(std::move(dictionary), content);
    try
    {
        const QImage image = PDFImageDecoder::decode(&stream, &storage, flags & 0x10);
        // Failure has to come as an exception; a null image returned without one trips the check.
        check(!image.isNull());
        // Widened before multiplying so that the product cannot overflow an int; the size is the
        // decoded picture's, which may come from the data's own header.
        check(qint64(image.width()) * image.height() <= PDFImageDecoder::MAX_PIXELS);
    }
    catch (const PDFException& exception)
    {
        check(!exception.getMessage().isEmpty());
    }
    return 0;
}
