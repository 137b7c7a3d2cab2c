// SPDX-License-Identifier: AGPL-3.0-or-later
// Tokens and objects of PDF syntax, read from decoded bytes.
#include "pdfparser.h"

#include <QtCore/QCoreApplication>

#include <charconv>
#include <cmath>
#include <limits>

namespace pdf
{

namespace
{

// Turns PDF bytes into tokens, and tokens into objects. The lexer walks a byte range with a single
// read pointer: fetch skips white space and comments, picks a reader by the first byte, and each
// reader leaves the pointer just past what it consumed. The parser pulls those tokens through a
// small queue, so it can look ahead without losing any, and builds arrays and dictionaries by
// recursion. Syntax errors at both levels leave as PDFException with a byte offset. Because the
// queue may hold tokens, the lexer's position can be ahead of the parser's.
QString tr(const char* text)
{
    return QCoreApplication::translate("pdf::PDFLexicalAnalyzer", text);
}

// Gives 0 to 15, or -1 for a byte that is no hex digit, so callers can test the sign: 'b' gives
// 11, 'G' gives -1.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
    {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f')
    {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F')
    {
        return c - 'A' + 10;
    }
    return -1;
}

// Longest text of the data quoted in an error message.
QString quote(const char* begin, const char* end)
{
    const qsizetype length = std::min<qsizetype>(end - begin, 32);
    return QString::fromLatin1(begin, length);
}

}   // namespace

// An end before begin is taken as an empty range, so the size is never negative and the first
// fetch gives EndOfFile.
PDFLexicalAnalyzer::PDFLexicalAnalyzer(const char* begin, const char* end)
    : m_begin(begin), m_end(end < begin ? begin : end), m_current(begin)
{
}

void PDFLexicalAnalyzer::error(const QString& message) const
{
    // The offset is where reading stopped, not where the token began. The message is filled in
    // last, so a '%' sequence quoted from the data is not taken for a placeholder.
    throw PDFException(tr("Syntax error at offset %1: %2").arg(getCurrentPosition()).arg(message));
}

void PDFLexicalAnalyzer::skipWhitespaceAndComments()
{
    // Loops because white space and comments may alternate in any order.
    while (m_current < m_end)
    {
        if (isWhitespace(*m_current))
        {
            ++m_current;
        }
        else if (*m_current == '%')
        {
            // Stops in front of the line end, which the next round of the outer loop skips as
            // white space.
            while (m_current < m_end && *m_current != '\n' && *m_current != '\r')
            {
                ++m_current;
            }
        }
        else
        {
            break;
        }
    }
}

qint64 PDFLexicalAnalyzer::getPos()
{
    // Moves the read pointer, unlike getCurrentPosition, but loses no token, since fetch would
    // skip the same bytes.
    skipWhitespaceAndComments();
    return getCurrentPosition();
}

void PDFLexicalAnalyzer::seek(qint64 position)
{
    // An offset equal to the size is accepted; the next fetch then gives EndOfFile.
    if (position < 0 || position > getSize())
    {
        throw PDFException(tr("Cannot continue reading at offset %1; the data has %2 bytes.").arg(position).arg(getSize()));
    }
    m_current = m_begin + position;
}

PDFLexicalAnalyzer::Token PDFLexicalAnalyzer::fetch()
{
    skipWhitespaceAndComments();
    // Taken after the skipping, so a token's position is its own first byte and not the space
    // before it.
    const qint64 start = getCurrentPosition();
    if (m_current >= m_end)
    {
        return Token{ TokenType::EndOfFile, QVariant(), start };
    }

    const char c = *m_current;
    switch (c)
    {
        case '(':
            ++m_current;
            return readLiteralString(start);
        case ')':
            // The byte is consumed before the error is raised, so a caller that catches the
            // exception and fetches again gets past it. error does not return, hence no break.
            ++m_current;
            error(tr("unbalanced ')'"));
        case '<':
            // One more byte tells a dictionary from a hexadecimal string. The bounds test comes
            // first, as '<' may be the last byte.
            if (m_current + 1 < m_end && m_current[1] == '<')
            {
                m_current += 2;
                return Token{ TokenType::DictionaryStart, QVariant(), start };
            }
            ++m_current;
            return readHexString(start);
        case '>':
            if (m_current + 1 < m_end && m_current[1] == '>')
            {
                m_current += 2;
                return Token{ TokenType::DictionaryEnd, QVariant(), start };
            }
            ++m_current;
            error(tr("single '>' outside a hexadecimal string"));
        case '[':
            ++m_current;
            return Token{ TokenType::ArrayStart, QVariant(), start };
        case ']':
            ++m_current;
            return Token{ TokenType::ArrayEnd, QVariant(), start };
        case '{':
        // Each brace is a token by itself, even without spaces: "{2 mul}" gives the command "{",
        // the integer 2, then the commands "mul" and "}".
        case '}':
            ++m_current;
            return Token{ TokenType::Command, QVariant(QByteArray(1, c)), start };
        case '/':
            ++m_current;
            return readName(start);
        default:
            return readRegular(start);
    }
}

PDFLexicalAnalyzer::Token PDFLexicalAnalyzer::readLiteralString(qint64 start)
{
    QByteArray result;
    // Counts open parentheses, starting with the one fetch consumed. Balanced inner pairs belong
    // to the text: "(a(b)c)" gives a(b)c, and only the last ')' brings the count to 0.
    int depth = 1;
    while (true)
    {
        if (m_current >= m_end)
        {
            error(tr("string not terminated"));
        }
        const char c = *m_current++;
        switch (c)
        {
            case '(':
                ++depth;
                result.append(c);
                break;
            case ')':
                if (--depth == 0)
                {
                    return Token{ TokenType::String, QVariant(result), start };
                }
                result.append(c);
                break;
            case '\r':
                // An end of line of any kind inside a string is a line feed.
                if (m_current < m_end && *m_current == '\n')
                {
                    ++m_current;
                }
                result.append('\n');
                break;
            case '\\':
            {
                if (m_current >= m_end)
                {
                    error(tr("string not terminated"));
                }
                const char escaped = *m_current++;
                switch (escaped)
                {
                    case 'n':
                        result.append('\n');
                        break;
                    // An escaped r stays a carriage return, whereas a raw one in the data becomes
                    // a line feed.
                    case 'r':
                        result.append('\r');
                        break;
                    case 't':
                        result.append('\t');
                        break;
                    case 'b':
                        result.append('\b');
                        break;
                    case 'f':
                        result.append('\f');
                        break;
                    // Escaped parentheses are added without touching depth, so they need no
                    // partner.
                    case '(':
                    case ')':
                    case '\\':
                        result.append(escaped);
                        break;
                    case '\r':
                        // Backslash and end of line: the string continues on the next line.
                        if (m_current < m_end && *m_current == '\n')
                        {
                            ++m_current;
                        }
                        break;
                    case '\n':
                        break;
                    default:
                        if (escaped >= '0' && escaped <= '7')
                        {
                            int value = escaped - '0';
                            // Takes at most two more octal digits, fewer if another byte or the
                            // end comes first. "\053" goes 0, 5, 43 and gives '+'; in "\0533" the
                            // last 3 is ordinary text.
                            for (int i = 0; i < 2 && m_current < m_end && *m_current >= '0' && *m_current <= '7'; ++i)
                            {
                                value = value * 8 + (*m_current++ - '0');
                            }
                            // High-order overflow of \ddd is ignored.
                            result.append(char(value & 0xFF));
                        }
                        else
                        {
                            // An unknown escape: the backslash is dropped.
                            result.append(escaped);
                        }
                        break;
                }
                break;
            }
            default:
                result.append(c);
                break;
        }
    }
}

PDFLexicalAnalyzer::Token PDFLexicalAnalyzer::readHexString(qint64 start)
{
    QByteArray result;
    // The first digit of a pair waiting for its second; -1 means none, as 0 is a valid digit.
    int pending = -1;
    while (true)
    {
        if (m_current >= m_end)
        {
            error(tr("hexadecimal string not terminated"));
        }
        const char c = *m_current++;
        if (c == '>')
        {
            break;
        }
        if (isWhitespace(c))
        {
            continue;
        }
        const int value = hexDigit(c);
        if (value < 0)
        {
            error(tr("invalid character '%1' in a hexadecimal string").arg(QChar::fromLatin1(c)));
        }
        if (pending < 0)
        {
            pending = value;
        }
        else
        {
            // Digits 4 and 8 give 4 * 16 + 8 = 72, the letter H. White space between the two does
            // not matter, since pending outlives the skip.
            result.append(char((pending << 4) | value));
            pending = -1;
        }
    }
    // With an odd number of digits the last one counts as if a 0 followed: <487> gives the bytes
    // 0x48 and 0x70.
    if (pending >= 0)
    {
        result.append(char(pending << 4));
    }
    return Token{ TokenType::String, QVariant(result), start };
}

// The slash is already consumed. A slash followed directly by a delimiter, white space or the end
// gives an empty name, not an error.
PDFLexicalAnalyzer::Token PDFLexicalAnalyzer::readName(qint64 start)
{
    QByteArray result;
    while (m_current < m_end && isRegular(*m_current))
    {
        const char c = *m_current++;
        if (c == '#')
        {
            // Both digits are bounds-checked and tested before either is consumed: "A#42" becomes
            // "AB", while in "A#4x" the '#' is kept and "4x" is read as ordinary characters.
            const int high = m_current < m_end ? hexDigit(m_current[0]) : -1;
            const int low = m_current + 1 < m_end ? hexDigit(m_current[1]) : -1;
            if (high >= 0 && low >= 0)
            {
                result.append(char((high << 4) | low));
                m_current += 2;
                continue;
            }
        }
        // A '#' not followed by two hex digits is kept as it is.
        result.append(c);
    }
    return Token{ TokenType::Name, QVariant(result), start };
}

// fetch comes here only on a regular character, so the run has at least one byte and reading the
// first one is valid.
PDFLexicalAnalyzer::Token PDFLexicalAnalyzer::readRegular(qint64 start)
{
    const char* begin = m_current;
    while (m_current < m_end && isRegular(*m_current))
    {
        ++m_current;
    }
    const char* end = m_current;
    const QByteArray text(begin, end - begin);

    const char first = *begin;
    // The first byte alone decides. A run such as "12abc" or a lone "-" is therefore an invalid
    // number, never a command.
    const bool numeric = (first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.';
    if (!numeric)
    {
        if (text == "true")
        {
            return Token{ TokenType::Boolean, QVariant(true), start };
        }
        if (text == "false")
        {
            return Token{ TokenType::Boolean, QVariant(false), start };
        }
        if (text == "null")
        {
            return Token{ TokenType::Null, QVariant(), start };
        }
        return Token{ TokenType::Command, QVariant(text), start };
    }

    // [+-] digits [. digits]; no exponent in this syntax.
    const char* p = begin;
    bool negative = false;
    if (*p == '+' || *p == '-')
    {
        negative = *p == '-';
        ++p;
    }
    bool isReal = false;
    int digits = 0;
    for (; p < end; ++p)
    {
        if (*p >= '0' && *p <= '9')
        {
            ++digits;
        }
        else if (*p == '.' && !isReal)
        {
            isReal = true;
        }
        else
        {
            break;
        }
    }
    // Rejects leftovers such as a second sign or second point, and runs without a digit such as
    // "+" or ".". "5." and ".5" pass.
    if (p != end || digits == 0)
    {
        error(tr("invalid number '%1'").arg(quote(begin, end)));
    }

    if (!isReal)
    {
        bool ok = false;
        const PDFInteger value = text.toLongLong(&ok);
        if (ok)
        {
            return Token{ TokenType::Integer, QVariant(qlonglong(value)), start };
        }
        // Too large for an integer: kept as a real number.
    }
    // from_chars is independent of the C locale (which a Qt application sets from the environment).
    const char* digitsBegin = (*begin == '+' || *begin == '-') ? begin + 1 : begin;
    double value = 0.0;
    const auto [parsedEnd, status] = std::from_chars(digitsBegin, end, value, std::chars_format::fixed);
    if (status != std::errc() || parsedEnd != end)
    {
        error(tr("invalid number '%1'").arg(quote(begin, end)));
    }
    if (!std::isfinite(value))
    {
        error(tr("number out of range '%1'").arg(quote(begin, end)));
    }
    return Token{ TokenType::Real, QVariant(negative ? -value : value), start };
}

PDFParser::PDFParser(const char* begin, const char* end, Option option) : m_lexer(begin, end), m_option(option) { }

// Tops the queue up to count tokens. Past the end the lexer keeps giving EndOfFile, so the queue
// always reaches that length and callers may index it.
void PDFParser::fill(size_t count)
{
    while (m_tokens.size() < count)
    {
        m_tokens.push_back(m_lexer.fetch());
    }
}

// The reference points into the queue and holds only until that token is fetched or seek empties
// the queue.
const PDFLexicalAnalyzer::Token& PDFParser::lookahead()
{
    fill(1);
    return m_tokens.front();
}

PDFLexicalAnalyzer::Token PDFParser::fetch()
{
    fill(1);
    PDFLexicalAnalyzer::Token token = std::move(m_tokens.front());
    m_tokens.pop_front();
    return token;
}

bool PDFParser::isAtEnd()
{
    return lookahead().type == PDFLexicalAnalyzer::TokenType::EndOfFile;
}

qint64 PDFParser::getPos()
{
    // The lexer has already read past queued tokens, so the oldest of them marks the parser's
    // position.
    if (!m_tokens.empty())
    {
        return m_tokens.front().position;
    }
    return m_lexer.getPos();
}

void PDFParser::seek(qint64 position)
{
    // Queued tokens come from the old place and would otherwise be delivered before those at the
    // new offset.
    m_tokens.clear();
    m_lexer.seek(position);
}

PDFObject PDFParser::getSimpleObject(const PDFLexicalAnalyzer::Token& token)
{
    using Type = PDFLexicalAnalyzer::TokenType;
    switch (token.type)
    {
        case Type::Boolean:
            return PDFObject::createBool(token.data.toBool());
        case Type::Integer:
            return PDFObject::createInteger(token.data.toLongLong());
        case Type::Real:
            return PDFObject::createReal(token.data.toDouble());
        case Type::String:
            return PDFObject::createString(token.data.toByteArray());
        case Type::Name:
            return PDFObject::createName(token.data.toByteArray());
        case Type::Null:
            return PDFObject::createNull();
        case Type::Command:
            throw PDFException(tr("Syntax error at offset %1: operator '%2' where an object was expected")
                                   .arg(token.position)
                                   .arg(QString::fromLatin1(token.data.toByteArray().left(32))));
        case Type::EndOfFile:
            throw PDFException(tr("Syntax error at offset %1: end of data where an object was expected").arg(token.position));
        // Array and dictionary brackets end here, for example a ']' where a dictionary value
        // should be.
        default:
            throw PDFException(tr("Syntax error at offset %1: unexpected bracket").arg(token.position));
    }
}

PDFObject PDFParser::getObject()
{
    return readObject(0);
}

PDFObject PDFParser::readObject(int depth)
{
    using Type = PDFLexicalAnalyzer::TokenType;
    // An object inside 256 arrays or dictionaries is still read; one level more throws, which
    // bounds the recursion on the call stack.
    if (depth > MAX_DEPTH)
    {
        throw PDFException(tr("Syntax error at offset %1: objects nested too deeply").arg(getPos()));
    }

    PDFLexicalAnalyzer::Token token = fetch();
    switch (token.type)
    {
        case Type::ArrayStart:
        {
            PDFArray array;
            while (lookahead().type != Type::ArrayEnd)
            {
                // Checked here so that the error can name the offset of the opening bracket
                // instead of the end of the data.
                if (lookahead().type == Type::EndOfFile)
                {
                    throw PDFException(tr("Syntax error at offset %1: array not closed").arg(token.position));
                }
                array.appendItem(readObject(depth + 1));
            }
            fetch();
            return PDFObject::createArray(std::move(array));
        }
        case Type::DictionaryStart:
        {
            PDFDictionary dictionary;
            while (lookahead().type != Type::DictionaryEnd)
            {
                PDFLexicalAnalyzer::Token key = fetch();
                if (key.type == Type::EndOfFile)
                {
                    throw PDFException(tr("Syntax error at offset %1: dictionary not closed").arg(token.position));
                }
                if (key.type != Type::Name)
                {
                    throw PDFException(tr("Syntax error at offset %1: dictionary key is not a name").arg(key.position));
                }
                // Without this test the closing bracket would be read as the value and reported
                // only as an unexpected bracket.
                if (lookahead().type == Type::DictionaryEnd)
                {
                    throw PDFException(tr("Syntax error at offset %1: dictionary key without a value").arg(key.position));
                }
                dictionary.setEntry(PDFInplaceOrMemoryString(key.data.toByteArray()), readObject(depth + 1));
            }
            fetch();
            return PDFObject::createDictionary(std::move(dictionary));
        }
        case Type::Integer:
        {
            if (m_option == Option::AllowReferences)
            {
                // Telling a number from a reference takes two more tokens. For "12 0 R" they are 0
                // and R, and a reference results. For "[1 2 3]" they are 2 and 3, which stay
                // queued and are read next as items.
                fill(2);
                if (m_tokens[0].type == Type::Integer && m_tokens[1].type == Type::Command && m_tokens[1].data.toByteArray() == "R")
                {
                    const PDFInteger objectNumber = token.data.toLongLong();
                    const PDFInteger generation = m_tokens[0].data.toLongLong();
                    m_tokens.pop_front();
                    m_tokens.pop_front();
                    // Object number 0 is refused, generation 0 is allowed.
                    if (objectNumber <= 0 || generation < 0)
                    {
                        throw PDFException(tr("Syntax error at offset %1: invalid reference %2 %3 R")
                                               .arg(token.position)
                                               .arg(objectNumber)
                                               .arg(generation));
                    }
                    return PDFObject::createReference(PDFObjectReference(objectNumber, generation));
                }
            }
            return getSimpleObject(token);
        }
        default:
            return getSimpleObject(token);
    }
}

}   // namespace pdf
