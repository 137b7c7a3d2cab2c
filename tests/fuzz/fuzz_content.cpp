// SPDX-License-Identifier: AGPL-3.0-or-later
// Fuzzing the lexer and parser of content streams and object syntax: any bytes give tokens, objects or errors, always moving forward.
//   tests/fuzz/make-corpus.sh seeds content
//   fuzz_content corpus seeds/content -dict=tests/fuzz/content.dict -max_total_time=600 -timeout=10
#include "pdfparser.h"
#include "private/pdfwriter_p.h"

#include <QtCore/QByteArray>

#include <cmath>
#include <cstddef>
#include <cstdint>

using namespace pdf;
using Token = PDFLexicalAnalyzer::Token;
using Type = PDFLexicalAnalyzer::TokenType;

namespace
{

void check(bool condition)
{
    if (!condition)
    {
        __builtin_trap();
    }
}

// The payload a token of each type must carry.
void checkToken(const Token& token)
{
    switch (token.type)
    {
        case Type::Boolean:
            check(token.data.typeId() == QMetaType::Bool);
            break;
        case Type::Integer:
            check(token.data.typeId() == QMetaType::LongLong);
            break;
        case Type::Real:
            check(token.data.typeId() == QMetaType::Double && std::isfinite(token.data.toDouble()));
            break;
        case Type::Command:
            check(token.data.typeId() == QMetaType::QByteArray && !token.data.toByteArray().isEmpty());
            break;
        case Type::String:
        case Type::Name:
            check(token.data.typeId() == QMetaType::QByteArray);
            break;
        default:
            check(!token.data.isValid());
            break;
    }
}

// Every token to the end, going on after errors as a content processor does;
// each step, failed or not, must consume bytes.
void lexAll(const QByteArray& data)
{
    PDFLexicalAnalyzer lexer(data);
    qint64 lastStart = -1;
    while (true)
    {
        const qint64 before = lexer.getCurrentPosition();
        try
        {
            const Token token = lexer.fetch();
            check(token.position >= before && token.position <= data.size());
            if (token.type == Type::EndOfFile)
            {
                check(lexer.isAtEnd());
                return;
            }
            check(token.position > lastStart && lexer.getCurrentPosition() > token.position);
            lastStart = token.position;
            checkToken(token);
        }
        catch (const PDFException& exception)
        {
            check(lexer.getCurrentPosition() > before && !exception.getMessage().isEmpty());
        }
    }
}

// An object written out and read back is written the same again (reals are
// rounded by the first writing, so the first text is the reference).
void checkRoundTrip(const PDFObject& object)
{
    try
    {
        QByteArray first;
        writer::serializeObject(first, object, nullptr, PDFObjectReference());
        PDFParser reparser(first);
        const PDFObject reread = reparser.getObject();
        check(reparser.isAtEnd());
        QByteArray second;
        writer::serializeObject(second, reread, nullptr, PDFObjectReference());
        check(first == second);
    }
    catch (const PDFException&)
    {
        __builtin_trap();   // we wrote what we cannot read
    }
}

// Operands and operators as content streams give them; inline image data
// (between ID and EI) is skipped over as bytes.
void parseAll(const QByteArray& data, PDFParser::Option option)
{
    PDFParser parser(data, option);
    while (true)
    {
        const qint64 before = parser.getPos();
        try
        {
            if (parser.isAtEnd())
            {
                return;
            }
            if (parser.lookahead().type == Type::Command)
            {
                const Token command = parser.fetch();
                if (command.data.toByteArray() == "ID")
                {
                    const qint64 end = data.indexOf("EI", command.position + 3);
                    parser.seek(end < 0 ? data.size() : end + 2);
                }
            }
            else
            {
                checkRoundTrip(parser.getObject());
            }
        }
        catch (const PDFException& exception)
        {
            check(!exception.getMessage().isEmpty());
        }
        check(parser.getPos() > before);
    }
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    lexAll(bytes);
    parseAll(bytes, PDFParser::Option::NoReferences);
    parseAll(bytes, PDFParser::Option::AllowReferences);
    return 0;
}
