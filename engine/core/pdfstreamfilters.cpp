#include "pdfdocument.h"

namespace pdf
{

QByteArray PDFObjectStorage::getDecodedStream(const PDFStream* stream) const
{
    return stream ? *stream->getContent() : QByteArray();
}

}   // namespace pdf
