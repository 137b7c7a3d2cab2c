// SPDX-License-Identifier: AGPL-3.0-or-later
// Tokens and objects of PDF syntax, read from decoded bytes (content streams,
// object streams, calculator functions).
#pragma once

#include "pdfobject.h"

#include <QtCore/QByteArray>
#include <QtCore/QVariant>

#include <deque>

namespace pdf
{

class VANTORCORE_EXPORT PDFLexicalAnalyzer
{
public:
    enum class TokenType
    {
        Boolean,
        Integer,
        Real,
        String,
        Name,
        ArrayStart,
        ArrayEnd,
        DictionaryStart,
        DictionaryEnd,
        Null,
        Command,        // any other run of regular characters, and "{" / "}"
        EndOfFile
    };

    struct Token
    {
        TokenType type = TokenType::EndOfFile;
        // bool, PDFInteger (qlonglong), PDFReal (double) or QByteArray (string bytes,
        // name without the slash and with #xx undone, command text); invalid otherwise.
        QVariant data;
        // Offset of the token's first byte.
        qint64 position = 0;

        bool operator==(const Token& other) const { return type == other.type && data == other.data; }
    };

    // Reads [begin, end); the bytes must outlive the analyzer.
    PDFLexicalAnalyzer(const char* begin, const char* end);
    explicit PDFLexicalAnalyzer(const QByteArray& data) : PDFLexicalAnalyzer(data.constData(), data.constData() + data.size()) { }
    // The analyzer keeps pointers into the data: a temporary would leave them dangling.
    explicit PDFLexicalAnalyzer(QByteArray&&) = delete;

    // The next token; EndOfFile at the end. Throws PDFException on a syntax error;
    // the position is then just after the offending bytes, so a caller may go on.
    Token fetch();

    void skipWhitespaceAndComments();
    // Offset of the first byte of the next token (white space and comments skipped).
    qint64 getPos();
    // Offset just after the last token, nothing skipped (inline image data starts
    // one white-space byte after the ID operator).
    qint64 getCurrentPosition() const { return m_current - m_begin; }
    // Continues at an offset; throws PDFException when it lies outside the data.
    void seek(qint64 position);
    bool isAtEnd() const { return m_current >= m_end; }
    qint64 getSize() const { return m_end - m_begin; }
    const char* getData() const { return m_begin; }

    static constexpr bool isWhitespace(char c) { return c == 0x00 || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }
    static constexpr bool isDelimiter(char c)
    {
        return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' || c == '%';
    }
    static constexpr bool isRegular(char c) { return !isWhitespace(c) && !isDelimiter(c); }

private:
    [[noreturn]] void error(const QString& message) const;
    Token readLiteralString(qint64 start);
    Token readHexString(qint64 start);
    Token readName(qint64 start);
    Token readRegular(qint64 start);

    const char* m_begin;
    const char* m_end;
    const char* m_current;
};

// Whole objects from a token stream: arrays, dictionaries and "n g R" references.
class VANTORCORE_EXPORT PDFParser
{
public:
    enum class Option
    {
        AllowReferences,   // "n g R" makes a reference (object syntax)
        NoReferences       // "R" is an ordinary command (content streams)
    };

    PDFParser(const char* begin, const char* end, Option option = Option::AllowReferences);
    explicit PDFParser(const QByteArray& data, Option option = Option::AllowReferences)
        : PDFParser(data.constData(), data.constData() + data.size(), option)
    {
    }
    // The bytes must outlive the parser; a temporary would not.
    PDFParser(QByteArray&&, Option = Option::AllowReferences) = delete;

    // The next token without consuming it.
    const PDFLexicalAnalyzer::Token& lookahead();
    PDFLexicalAnalyzer::Token fetch();

    // Reads one object. Throws PDFException at the end of data, on a command where an
    // object should be, on unbalanced brackets and on nesting deeper than MAX_DEPTH.
    PDFObject getObject();
    // Converts a token that starts no array/dictionary into its object (Command -> throws).
    static PDFObject getSimpleObject(const PDFLexicalAnalyzer::Token& token);

    bool isAtEnd();
    // Offset of the first byte of the next (not yet fetched) token.
    qint64 getPos();
    // Continues at an offset (drops tokens already looked at).
    void seek(qint64 position);
    PDFLexicalAnalyzer& getLexer() { return m_lexer; }

    static constexpr int MAX_DEPTH = 256;

private:
    PDFObject readObject(int depth);
    void fill(size_t count);

    PDFLexicalAnalyzer m_lexer;
    Option m_option;
    std::deque<PDFLexicalAnalyzer::Token> m_tokens;
};

}   // namespace pdf
