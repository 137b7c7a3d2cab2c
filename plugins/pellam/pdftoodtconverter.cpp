// SPDX-License-Identifier: AGPL-3.0-or-later
// Converts pages of a PDF document into the bytes of an ODT package.
#include "pdftoodtconverter.h"
#include "odtlayout.h"
#include "odtpageextractor.h"
#include "odtwriter.h"

#include "pdfcms.h"
#include "pdfdocumentbuilder.h"
#include "pdffont.h"
#include "pdfoptionalcontent.h"
#include "pdfrenderer.h"

#include <QtCore/QHash>
#include <QtCore/QRegularExpression>

#include <array>
#include <functional>
#include <map>

namespace pdfplugin
{

namespace
{

// The big-endian number of length bytes at offset; bytes outside the data read as 0.
quint32 readBigEndian(const QByteArray& data, qint64 offset, int length)
{
    // Each pass shifts the bytes read so far up by eight bits, so 0x01 0x2C with length 2 gives
    // 300. A missing byte still shifts, which keeps the others in place. More than four bytes
    // would push the first ones out of the 32 bits.
    quint32 value = 0;
    for (int i = 0; i < length; ++i)
    {
        const qint64 at = offset + i;
        value = (value << 8) | (at >= 0 && at < data.size() ? uchar(data[at]) : 0);
    }
    return value;
}

// The clear text part of a Type 1 program, before its encrypted portion
// (after a segment header in the PFB form); null for any other program.
QByteArray type1ClearText(const QByteArray& data)
{
    // Six bytes cover both the reads of the first two bytes and the length of a PFB segment
    // header.
    if (data.size() < 6)
    {
        return {};
    }
    const qsizetype textStart = uchar(data.at(0)) == 0x80 && data.at(1) == 0x01 ? 6 : 0;
    if (data.mid(textStart, 2) != "%!")
    {
        return {};
    }
    // Without the keyword the first 65536 bytes stand in for the clear text, which bounds the
    // pattern searches of the callers. They test the result with isNull() to tell a Type 1 program
    // from the other kinds.
    const qsizetype end = data.indexOf("eexec", textStart);
    return data.mid(textStart, end < 0 ? 65536 : end - textStart);
}

// One entry of the table directory. The offset counts from the start of the program, and
// sfntTables() has checked that offset plus length stays within the data.
struct SfntTable
{
    QByteArray tag;
    qint64 offset = 0;
    qint64 length = 0;
};

// The tables of a TrueType or OpenType program that lie within the data;
// none for any other program.
std::vector<SfntTable> sfntTables(const QByteArray& data)
{
    std::vector<SfntTable> tables;
    const QByteArray magic = data.left(4);
    if (data.size() < 12 || (magic != QByteArray("\x00\x01\x00\x00", 4) && magic != "true" && magic != "OTTO"))
    {
        return tables;
    }
    const quint32 tableCount = readBigEndian(data, 4, 2);
    // The directory follows a 12-byte header with 16 bytes per record. The second condition ends
    // the loop at the last whole record when the stated count is larger than the data can hold.
    for (quint32 i = 0; i < tableCount && 12 + 16 * qint64(i) + 16 <= data.size(); ++i)
    {
        const qint64 record = 12 + 16 * qint64(i);
        // Both values are unsigned 32-bit numbers held in 64 bits, so their sum below cannot wrap
        // around and pass the range check by accident.
        const qint64 offset = readBigEndian(data, record + 8, 4);
        const qint64 length = readBigEndian(data, record + 12, 4);
        // A table that does not fit is left out while the rest are still listed, so a damaged
        // table does not hide the others.
        if (offset != 0 && offset + length <= data.size())
        {
            tables.push_back({ data.mid(record, 4), offset, length });
        }
    }
    return tables;
}

}   // namespace

PdfToOdtConverter::PdfToOdtConverter(pdf::PDFDocument document, Settings settings)
    : m_document(std::move(document)), m_settings(std::move(settings))
{
}

void PdfToOdtConverter::run()
{
    // A failure leaves a message and an empty result. A cancelled conversion comes back from
    // convert() normally, so it sets no message, and cancellation cannot be told from the error
    // text.
    try
    {
        convert();
    }
    catch (const pdf::PDFException& exception)
    {
        m_errorMessage = exception.getMessage();
        m_result.clear();
    }
    catch (const std::exception& exception)
    {
        m_errorMessage = exception.what() ? QString::fromLocal8Bit(exception.what()) : QString();
        m_result.clear();
    }
}

void PdfToOdtConverter::mendUnreadablePictures()
{
    const pdf::PDFCatalog* catalog = m_document.getCatalog();
    // Replacements are collected in the builder and reach the document with build() at the end.
    // Until then the walk reads the unchanged m_document, which keeps the catalog and dictionary
    // pointers valid.
    pdf::PDFDocumentBuilder builder(&m_document);
    // Per XObject seen: whether it, or a form inside it, was unreadable.
    std::map<pdf::PDFObjectReference, bool> seen;
    bool mended = false;
    // The XObjects of a resource dictionary and of the forms it uses.
    std::function<bool(const pdf::PDFObject&, int)> mendResources = [&](const pdf::PDFObject& resources, int depth)
    {
        bool found = false;
        const pdf::PDFDictionary* dictionary = m_document.getDictionaryFromObject(resources);
        const pdf::PDFDictionary* xobjects = dictionary ? m_document.getDictionaryFromObject(dictionary->get("XObject")) : nullptr;
        for (size_t i = 0; xobjects && i < xobjects->getCount(); ++i)
        {
            const pdf::PDFObject& entry = xobjects->getValue(i);
            // A replacement is filed under an object reference, so an entry written directly into
            // the dictionary has nothing to replace it by.
            if (!entry.isReference())
            {
                continue;
            }
            const auto known = seen.find(entry.getReference());
            // An object shared by several pages is examined once, but its outcome is handed on, so
            // the second page using the same unreadable picture is reported too.
            if (known != seen.end())
            {
                found = found || known->second;
                continue;
            }
            // The mark is set before descending, so a form that reaches itself through its own
            // resources finds it and the recursion ends.
            seen[entry.getReference()] = false;
            const pdf::PDFObject& object = m_document.getObject(entry);
            if (object.isStream())
            {
                const pdf::PDFDictionary* streamDictionary = object.getStream()->getDictionary();
                const pdf::PDFObject& subtype = m_document.getObject(streamDictionary->get("Subtype"));
                // Forms are entered from depths 0 to 7. The limit bounds the recursion for long
                // chains of nested forms, which the seen map alone would not do.
                if (depth < 8 && subtype.isName() && subtype.getStringObject().getString() == QByteArray("Form") &&
                    mendResources(streamDictionary->get("Resources"), depth + 1))
                {
                    seen[entry.getReference()] = true;
                    found = true;
                }
                continue;
            }
            // The reference does not lead to a stream. An empty form with a zero bounding box
            // takes its place: it is a valid XObject that draws nothing, so the page can still be
            // processed.
            seen[entry.getReference()] = true;
            pdf::PDFDictionary empty;
            empty.addEntry("Type", pdf::PDFObject::createName("XObject"));
            empty.addEntry("Subtype", pdf::PDFObject::createName("Form"));
            empty.addEntry("BBox", pdf::PDFObject::createArray(pdf::PDFArray(std::vector<pdf::PDFObject>(4, pdf::PDFObject::createInteger(0)))));
            builder.setObject(entry.getReference(), pdf::PDFDocumentBuilder::createStream(std::move(empty), QByteArray(), false));
            found = true;
        }
        return found;
    };
    for (const pdf::PDFInteger pageIndex : m_settings.pages)
    {
        // The requested indexes are zero-based and may lie outside the document; those give a null
        // page and are passed over.
        const pdf::PDFPage* page = pageIndex >= 0 && size_t(pageIndex) < catalog->getPageCount() ? catalog->getPage(size_t(pageIndex)) : nullptr;
        if (page && mendResources(page->getResources(), 0))
        {
            m_pagesWithUnreadablePictures.push_back(int(pageIndex + 1));
            mended = true;
        }
    }
    // Rebuilding replaces m_document, so pointers into the old document must not be used after
    // this point.
    if (mended)
    {
        m_document = builder.build();
    }
    // The same page can be requested more than once and would then be listed twice. Sorting comes
    // first because std::unique removes neighbouring duplicates only.
    std::sort(m_pagesWithUnreadablePictures.begin(), m_pagesWithUnreadablePictures.end());
    m_pagesWithUnreadablePictures.erase(std::unique(m_pagesWithUnreadablePictures.begin(), m_pagesWithUnreadablePictures.end()),
                                        m_pagesWithUnreadablePictures.end());
}

void PdfToOdtConverter::convert()
{
    // This has to come first, because it may replace m_document, while the optional content
    // activity and the font cache below are set up from that document.
    mendUnreadablePictures();
    // Shared by all pages: fonts read once stay in the cache for the next page.
    pdf::PDFCMSGeneric cms;
    pdf::PDFMeshQualitySettings meshQualitySettings;
    pdf::PDFOptionalContentActivity activity(&m_document, pdf::OCUsage::Export, nullptr);
    pdf::PDFFontCache fontCache(32, 128);
    fontCache.setDocument(pdf::PDFModifiedDocument(&m_document, &activity, pdf::PDFModifiedDocument::Reset));
    fontCache.setCacheShrinkEnabled(nullptr, false);

    OdtExportContext context;
    // The style list starts with a default style, so it is not empty when the first page is
    // extracted.
    context.characterStyles.push_back(OdtCharacterStyle());
    context.installedFamilies = m_settings.fontFamilies;

    std::vector<OdtLayoutPage> pages;
    for (pdf::PDFInteger pageIndex : m_settings.pages)
    {
        // Cancellation is looked at between pages, so a page already begun is finished first.
        // Returning here leaves m_result as it was, because it is assigned after the last page.
        if (m_cancelled)
        {
            return;
        }
        m_currentPage = int(pageIndex + 1);
        // A page that yields no value is left out of the output, but the counter below still
        // advances, so progress does not stall on it.
        if (std::optional<OdtLayoutPage> page =
                OdtPageExtractor::extractPage(m_document, pageIndex, &fontCache, &cms, &activity, meshQualitySettings, context))
        {
            pages.push_back(std::move(*page));
        }
        ++m_progress;
    }
    // Catches a cancellation that arrived during the last page, before the layout and the package
    // are built.
    if (m_cancelled)
    {
        return;
    }

    OdtLayoutBuilder::Settings builderSettings;
    builderSettings.moveHeadersAndFooters = m_settings.moveHeadersAndFooters;
    // This is the page count of the whole document, not of the selected pages: exporting 3 pages
    // out of 200 passes 200.
    builderSettings.pageCount = int(m_document.getCatalog()->getPageCount());
    builderSettings.title = m_settings.title;
    m_odtDocument = OdtLayoutBuilder::build(std::move(pages), context.characterStyles, std::move(context.images), builderSettings);
    m_result = OdtWriter::createPackage(m_odtDocument);
    // Building the package counts as one step more than the pages, so an export of 3 pages ends at
    // 4.
    ++m_progress;
}

void PdfToOdtConverter::parseFontName(QByteArray name, QString* family, bool* bold, bool* italic)
{
    // A subset tag: six capitals and a plus sign.
    if (name.size() > 7 && name.at(6) == '+' && std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
    {
        name.remove(0, 7);
    }
    // The style is judged on the name with its tag removed but its suffixes still in place. Both
    // flags are overwritten here, whereas getEmbeddedFontStyle() can only turn them on, so this
    // method has to run before that one.
    const QString full = QString::fromLatin1(name);
    const QString lower = full.toLower();

    *bold = false;
    for (const char* word : { "bold", "black", "heavy", "semibold", "demi" })
    {
        *bold = *bold || lower.contains(QLatin1String(word));
    }
    *bold = *bold || lower.endsWith(QLatin1String(",bd")) || lower.endsWith(QLatin1String("-bd"));
    // TeX's fonts say bold in their short names: cmbx12, cmssbx10, sfbx1200
    // (bold extended), ecbi1000, sfbl1200 (bold extended italic and slanted),
    // cmb10, cmmib10, cmbsy10 (bold).
    static const QRegularExpression texBold(QStringLiteral("^(?:[a-z]{1,5}bx[a-z]{0,2}\\d*|(?:ec|sf|tc)b[il]\\d+|cm(?:b|mib|bsy)\\d+)$"));
    *bold = *bold || texBold.match(lower.section(QLatin1Char('-'), 0, 0)).hasMatch();
    // Short style codes after the family, as Linux Libertine's LinLibertineTB
    // and LinBiolinumOB (bold) or LinLibertineTZI (semibold italic) have them.
    static const QRegularExpression codedBold(QStringLiteral("[a-z][TO]?[BZ]I?$"));
    *bold = *bold || codedBold.match(full.section(QLatin1Char('-'), 0, 0)).hasMatch();

    *italic = lower.contains(QLatin1String("italic")) || lower.contains(QLatin1String("oblique")) || lower.endsWith(QLatin1String("-it")) ||
              lower.endsWith(QLatin1String(",it")) || lower.endsWith(QLatin1String("-bi")) || lower.endsWith(QLatin1String("-boldit"));
    // TeX's italic and slanted faces by their short names: cmti10, cmbxti10,
    // cmitt10, cmsl10, cmssi10, and the EC and cm-super ones (ecti1000,
    // ecbi1000, sfsl1200, ecit1000).
    static const QRegularExpression texItalic(QStringLiteral("^(?:cm|ec|sf|tc)(?:b?x?ti|itt|b?x?sl|sltt|ss(?:bx)?i|ssbxo|bi|bl|it|st|si|so)\\d+$"));
    *italic = *italic || texItalic.match(lower.section(QLatin1Char('-'), 0, 0)).hasMatch();

    // The family is what precedes the first hyphen or comma: both Arial-BoldMT and Arial,Bold give
    // Arial.
    QString base = full.section(QLatin1Char('-'), 0, 0).section(QLatin1Char(','), 0, 0);
    // A name that begins with a hyphen or comma has nothing in front of it, so the whole name is
    // used instead.
    if (base.isEmpty())
    {
        base = full;
    }

    static const std::array<QLatin1String, 9> suffixes = { QLatin1String("BoldItalic"), QLatin1String("BoldOblique"), QLatin1String("Bold"),
                                                           QLatin1String("Italic"),     QLatin1String("Oblique"),     QLatin1String("Regular"),
                                                           QLatin1String("Roman"),      QLatin1String("MT"),          QLatin1String("PS") };
    // Suffixes can be stacked, so passes repeat until one removes nothing. ArialBoldItalicMT loses
    // MT in the first pass and BoldItalic in the second, leaving Arial.
    for (bool removed = true; removed;)
    {
        removed = false;
        for (const QLatin1String& suffix : suffixes)
        {
            // The size test leaves at least three characters of the family. TimesNewRomanPS is
            // exempt because it is itself a key of the table below: TimesNewRomanPSMT loses MT and
            // stops there.
            if (base.size() > suffix.size() + 2 && base.endsWith(suffix) && base != QLatin1String("TimesNewRomanPS"))
            {
                base.chop(suffix.size());
                removed = true;
            }
        }
    }

    static const QHash<QString, QString> replacements = {
        { "TimesNewRomanPSMT", "Times New Roman" }, { "TimesNewRomanPS", "Times New Roman" }, { "TimesNewRoman", "Times New Roman" },
        { "Times", "Times New Roman" },             { "ArialMT", "Arial" },                   { "Arial", "Arial" },
        { "Helvetica", "Helvetica" },               { "CourierNewPSMT", "Courier New" },      { "CourierNewPS", "Courier New" },
        { "CourierNew", "Courier New" },            { "Courier", "Courier New" },             { "ArialNarrow", "Arial Narrow" },
        { "BookAntiqua", "Book Antiqua" },          { "CenturyGothic", "Century Gothic" },    { "ComicSansMS", "Comic Sans MS" },
        { "SegoeUI", "Segoe UI" },                  { "TrebuchetMS", "Trebuchet MS" },        { "PalatinoLinotype", "Palatino Linotype" },
        { "LiberationSans", "Liberation Sans" },    { "LiberationSerif", "Liberation Serif" }, { "LiberationMono", "Liberation Mono" },
        { "DejaVuSans", "DejaVu Sans" },            { "DejaVuSerif", "DejaVu Serif" },        { "DejaVuSansMono", "DejaVu Sans Mono" },
        { "NotoSans", "Noto Sans" },                { "NotoSerif", "Noto Serif" },            { "OpenSans", "Open Sans" },
    };
    *family = replacements.value(base, base);
}

void PdfToOdtConverter::getCompactFontStyle(const QByteArray& data, bool* bold, bool* italic)
{
    // The Name, Top DICT and String INDEXes follow one another, so the end of one is the start of
    // the next. If one of them cannot be read, both flags stay as the caller passed them.
    const qsizetype size = data.size();
    auto byte = [&data](qint64 offset) { return readBigEndian(data, offset, 1); };
    auto card = [&data](qint64 offset, int length) { return readBigEndian(data, offset, length); };
    // The items of the INDEX at offset as (start, end) pairs, and its end;
    // an INDEX that does not fit into the data gives no items.
    auto readIndex = [&](qint64 offset, std::vector<std::pair<qint64, qint64>>* items) -> qint64
    {
        // An empty INDEX consists of its two count bytes alone, without an offset size or offsets.
        const quint32 count = card(offset, 2);
        if (count == 0)
        {
            return offset + 2;
        }
        const int offSize = int(byte(offset + 2));
        const qint64 offsets = offset + 3;
        // There is one offset more than there are items, and offsets count from 1, hence the minus
        // one. For an INDEX at 4 with one item and one-byte offsets, the offsets start at 7 and
        // base is 8, so offset 1 points to byte 9, just after them.
        const qint64 base = offsets + qint64(count + 1) * offSize - 1;
        if (offSize < 1 || offSize > 4 || base >= size)
        {
            return -1;
        }
        for (quint32 i = 0; i < count; ++i)
        {
            const qint64 start = base + card(offsets + qint64(i) * offSize, offSize);
            const qint64 end = base + card(offsets + qint64(i + 1) * offSize, offSize);
            // Refuses an offset of zero, offsets that run backwards and items beyond the data.
            // Later code can therefore cut out an item by its pair without checking again.
            if (start < base + 1 || end < start || end > size)
            {
                return -1;
            }
            items->emplace_back(start, end);
        }
        // The last offset marks the end of the last item, which is where the next structure
        // begins.
        return base + card(offsets + qint64(count) * offSize, offSize);
    };

    std::vector<std::pair<qint64, qint64>> names;
    std::vector<std::pair<qint64, qint64>> topDicts;
    std::vector<std::pair<qint64, qint64>> strings;
    // The third header byte holds the header size, and the Name INDEX starts right after the
    // header.
    const qint64 topAt = readIndex(byte(2), &names);
    const qint64 stringsAt = topAt < 0 ? -1 : readIndex(topAt, &topDicts);
    if (stringsAt < 0 || topDicts.empty() || readIndex(stringsAt, &strings) < 0)
    {
        return;
    }

    // The operands before each operator of the Top DICT.
    std::vector<double> operands;
    // Zero stands for no weight given: it lies below both ranges tested after the loop, so the
    // weight text stays empty.
    quint32 weightString = 0;
    double italicAngle = 0.0;
    for (qint64 at = topDicts.front().first; at < topDicts.front().second;)
    {
        const quint32 b0 = byte(at);
        if (b0 == 30)
        {
            // A real: nibbles up to the one that ends it.
            QString text;
            for (++at; at < topDicts.front().second; ++at)
            {
                // The high half of a byte comes first. The bytes E1 2F give the text -12: E is the
                // minus sign and F ends the number.
                const quint32 nibbles[2] = { byte(at) >> 4, byte(at) & 0x0F };
                bool end = false;
                for (const quint32 nibble : nibbles)
                {
                    end = end || nibble == 0x0F;
                    if (!end)
                    {
                        text += nibble <= 9 ? QString::number(nibble) : nibble == 0x0A ? QStringLiteral(".") : nibble == 0x0E ? QStringLiteral("-")
                                                                                                                             : QStringLiteral("e");
                    }
                }
                if (end)
                {
                    // The break skips the loop's own increment, so the byte holding the end mark
                    // is stepped over here.
                    ++at;
                    break;
                }
            }
            operands.push_back(text.toDouble());
        }
        else if (b0 >= 32 && b0 <= 246)
        {
            // One byte covers -107 to 107, with 139 standing for zero.
            operands.push_back(double(int(b0) - 139));
            at += 1;
        }
        else if (b0 >= 247 && b0 <= 250)
        {
            // Two bytes cover 108 to 1131: 247 0 gives 108, and 250 255 gives 3 * 256 + 255 + 108
            // = 1131. The next branch mirrors this for -108 to -1131.
            operands.push_back(double((int(b0) - 247) * 256 + int(byte(at + 1)) + 108));
            at += 2;
        }
        else if (b0 >= 251 && b0 <= 254)
        {
            operands.push_back(double(-(int(b0) - 251) * 256 - int(byte(at + 1)) - 108));
            at += 2;
        }
        else if (b0 == 28)
        {
            // The narrow cast restores the sign: FF FE reads as 65534 and becomes -2. The
            // four-byte form below does the same with 32 bits.
            operands.push_back(double(qint16(card(at + 1, 2))));
            at += 3;
        }
        else if (b0 == 29)
        {
            operands.push_back(double(qint32(card(at + 1, 4))));
            at += 5;
        }
        else
        {
            // An operator: Weight (4) takes a string, ItalicAngle (12 2) a number.
            const quint32 op = b0 == 12 ? 1200 + byte(at + 1) : b0;
            // The byte 12 introduces a two-byte operator, numbered as 1200 plus its second byte.
            // That turns 12 2 into 1202 and keeps it apart from the one-byte operator 2.
            at += b0 == 12 ? 2 : 1;
            if (op == 4 && !operands.empty() && operands.back() >= 0)
            {
                weightString = quint32(operands.back());
            }
            else if (op == 1202 && !operands.empty())
            {
                italicAngle = operands.back();
            }
            // Operands belong to the operator that follows them, so they are dropped even when
            // that operator is of no interest here.
            operands.clear();
        }
    }

    // The weights among the standard strings (numbers 383 to 390), then the
    // font's own strings.
    static const char* const standardWeights[] = { "Black", "Bold", "Book", "Light", "Medium", "Regular", "Roman", "Semibold" };
    QString weight;
    if (weightString >= 383 && weightString <= 390)
    {
        weight = QLatin1String(standardWeights[weightString - 383]);
    }
    else if (weightString >= 391 && weightString - 391 < strings.size())
    {
        const auto [start, end] = strings[weightString - 391];
        weight = QString::fromLatin1(data.mid(start, end - start));
    }
    // The words below are in lower case. Semibold and Black count as bold, while Medium, Book and
    // Roman do not.
    weight = weight.toLower();
    for (const char* word : { "bold", "black", "heavy", "semibold", "demi" })
    {
        *bold = *bold || weight.contains(QLatin1String(word));
    }
    *italic = *italic || std::abs(italicAngle) > 1.0;
}

void PdfToOdtConverter::getEmbeddedFontStyle(const QByteArray& data, bool* bold, bool* italic)
{
    // A Type 1 font tells its weight and slant in its clear text part.
    if (const QByteArray clear = type1ClearText(data); !clear.isNull())
    {
        static const QRegularExpression weightPattern(QStringLiteral("/Weight\\s*\\(([^)]*)\\)"));
        static const QRegularExpression anglePattern(QStringLiteral("/ItalicAngle\\s+(-?[0-9.]+)"));
        const QString text = QString::fromLatin1(clear);
        // Without a match the captured text is empty and no word is found in it, so the bold flag
        // keeps its value.
        const QString weight = weightPattern.match(text).captured(1).toLower();
        for (const char* word : { "bold", "black", "heavy", "semibold", "demi" })
        {
            *bold = *bold || weight.contains(QLatin1String(word));
        }
        // Slanted faces usually have a negative angle, hence the absolute value. Up to one degree
        // still counts as upright.
        const QRegularExpressionMatch angle = anglePattern.match(text);
        *italic = *italic || (angle.hasMatch() && std::abs(angle.captured(1).toDouble()) > 1.0);
        return;
    }
    // A bare CFF program (Type1C, CIDFontType0C) tells its weight as a string
    // of its first Top DICT, and its slant there too.
    if (data.size() >= 6 && data.at(0) == 1 && uchar(data.at(2)) >= 4 && data.at(3) >= 1 && data.at(3) <= 4)
    {
        getCompactFontStyle(data, bold, italic);
        return;
    }
    // An OS/2 table marking the face regular outweighs the older head
    // table: some subsetters write a bold macStyle into a regular face.
    bool regular = false;
    // The head bits are held back until all tables are read, because their use depends on the OS/2
    // table, which may come in either order.
    quint32 macStyle = 0;
    for (const SfntTable& table : sfntTables(data))
    {
        if (table.tag == "OS/2" && table.length >= 64)
        {
            // The weight class at offset 4 runs from 400 for regular to 700 for bold; semibold,
            // 600, already counts as bold here.
            if (readBigEndian(data, table.offset + 4, 2) >= 600)
            {
                *bold = true;
            }
            // The selection flags fill bytes 62 and 63, which is why 64 bytes are required. Bit
            // 0x40 means regular, 0x20 bold and 0x01 italic.
            const quint32 selection = readBigEndian(data, table.offset + 62, 2);
            regular = regular || (selection & 0x40);
            *bold = *bold || (selection & 0x20);
            *italic = *italic || (selection & 0x01);
        }
        else if (table.tag == "head" && table.length > 45)
        {
            macStyle = readBigEndian(data, table.offset + 44, 2);
        }
    }
    // The regular mark shuts out the head table alone. Flags already set by the name or by the
    // OS/2 table remain.
    if (!regular)
    {
        *bold = *bold || (macStyle & 0x01);
        *italic = *italic || (macStyle & 0x02);
    }
}

// A typewriter face whose name the substitutes do not know (CMSLTT10,
// AnonymousPro) says so in its program: a Type 1 font by /isFixedPitch in
// the clear text part, an sfnt one by the post table's isFixedPitch or by
// the PANOSE proportion of a text face (9, monospaced) in its OS/2 table,
// which subsetters keep when they leave the post table out.
bool PdfToOdtConverter::isFixedPitchProgram(const QByteArray& data)
{
    // For a Type 1 program this answer is final, since it has no sfnt tables. A bare CFF program
    // passes both checks and ends as not fixed pitch.
    if (const QByteArray clear = type1ClearText(data); !clear.isNull())
    {
        static const QRegularExpression pitch(QStringLiteral("/isFixedPitch\\s+true\\b"));
        return pitch.match(QString::fromLatin1(clear)).hasMatch();
    }
    for (const SfntTable& table : sfntTables(data))
    {
        // The post flag is a 32-bit number at 12, so 16 bytes are needed. The ten PANOSE bytes
        // start at 32, which needs 42: the first must be 2, a Latin text face, for the fourth to
        // mean proportion.
        if ((table.tag == "post" && table.length >= 16 && readBigEndian(data, table.offset + 12, 4) != 0)
            || (table.tag == "OS/2" && table.length >= 42 && readBigEndian(data, table.offset + 32, 1) == 2 && readBigEndian(data, table.offset + 35, 1) == 9))
        {
            return true;
        }
    }
    return false;
}

QString PdfToOdtConverter::getSubstituteFamily(const QString& family, const QByteArray& fontName, bool serif, bool fixedPitch,
                                               const QStringList& installedFamilies)
{
    // An empty list of installed families gives nothing to compare with, so the name is kept
    // rather than replaced on a guess.
    if (installedFamilies.isEmpty() || family.isEmpty() || installedFamilies.contains(family, Qt::CaseInsensitive))
    {
        return family;
    }
    static const QStringList alwaysKept = { "Carlito",          "Calibri",         "Caladea",         "Cambria",
                                            "Liberation Sans",  "Arial",           "Helvetica",       "Arimo",
                                            "Liberation Serif", "Times New Roman", "Times",           "Tinos",
                                            "Liberation Mono",  "Courier New",     "Courier",         "Cousine",
                                            "Liberation Sans Narrow", "Arial Narrow", "Symbol" };
    // These names are returned even when they are not installed, so this test has to come before
    // the keyword search.
    if (alwaysKept.contains(family, Qt::CaseInsensitive))
    {
        return family;
    }

    static const QStringList serifFamilies = { "Times New Roman", "Liberation Serif", "DejaVu Serif" };
    static const QStringList sansFamilies = { "Arial", "Liberation Sans", "DejaVu Sans" };
    static const QStringList monoFamilies = { "Courier New", "Liberation Mono", "DejaVu Sans Mono" };
    static const QStringList monoKeywords = { "mono", "nimbusmon", "courier", "consol", "cmtt", "typewriter", "lmtt" };
    static const QStringList sansKeywords = { "cmss", "lmsans", "sans", "helvet", "nimbussan", "arial", "gothic", "biolinum" };
    static const QStringList serifKeywords = { "cmr",    "nimbusrom", "century", "schoolbook", "bookman", "palladio", "cmbx",
                                               "cmti",   "cmsl",      "lmroman", "roman",      "times",   "serif",    "garamond",
                                               "georgia", "book",     "minion",  "palatino",   "cambria", "caladea", "libertine" };
    // The keywords are sought in the font name as passed in, not in the family, and match anywhere
    // within it.
    const QString key = QString::fromLatin1(fontName).toLower();
    auto mentions = [&key](const QStringList& keywords)
    { return std::any_of(keywords.begin(), keywords.end(), [&key](const QString& word) { return key.contains(word); }); };

    const QStringList* candidates = nullptr;
    // The order of the tests decides names that fit several lists. DejaVuSansMono contains both
    // sans and mono and is taken as monospaced; CenturyGothic contains century and gothic and is
    // taken as sans serif.
    if (mentions(monoKeywords))
    {
        candidates = &monoFamilies;
    }
    else if (mentions(sansKeywords))
    {
        candidates = fixedPitch ? &monoFamilies : &sansFamilies;
    }
    else if (mentions(serifKeywords))
    {
        candidates = fixedPitch ? &monoFamilies : &serifFamilies;
    }
    else
    {
        // With no keyword to go by, the caller's flags decide, and fixed pitch outweighs serif.
        candidates = fixedPitch ? &monoFamilies : (serif ? &serifFamilies : &sansFamilies);
    }
    // Candidates are tried in order of preference. With only DejaVu Sans and Liberation Sans
    // installed, a sans serif face becomes Liberation Sans.
    for (const QString& candidate : *candidates)
    {
        if (installedFamilies.contains(candidate, Qt::CaseInsensitive))
        {
            return candidate;
        }
    }
    // With none of the candidates installed, the original family name is kept.
    return family;
}

}   // namespace pdfplugin
