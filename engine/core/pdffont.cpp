// SPDX-License-Identifier: AGPL-3.0-or-later
// Font dictionaries, font programs through FreeType, the font cache and the
// document's font list.
#include "pdffont.h"

#include "pdfdataloader.h"
#include "pdfrenderer.h"
#include "private/pdfmupdfrender_p.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_FONT_FORMATS_H

#include <QtCore/QMutexLocker>

#include <algorithm>
#include <set>

namespace pdf
{

namespace
{

// References are resolved first, and anything that is not a stream gives an empty array. A missing
// font file entry and one of the wrong type therefore look alike, and getEmbeddedFontData() relies
// on that emptiness.
QByteArray decodedStream(const PDFObjectStorage& storage, const PDFObject& object)
{
    const PDFObject& resolved = storage.getObject(object);
    return resolved.isStream() ? storage.getDecodedStream(resolved.getStream()) : QByteArray();
}

// A subset tag is six capitals and a plus sign. The minimum of 8 bytes demands at least one
// character after it: "ABCDEF+Arial" passes, "ABCDEF+" with 7 bytes does not, so cutting with
// mid(7) cannot leave an empty name.
bool hasSubsetTag(const QByteArray& name)
{
    if (name.size() < 8 || name[6] != '+')
    {
        return false;
    }
    return std::all_of(name.cbegin(), name.cbegin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The built-in font standing in for a font that is not embedded.
QByteArray getSubstituteName(const PDFFont& font)
{
    // The order is load-bearing because the table is indexed in two ways: by the StandardFontType
    // value minus one, and by a family start (0, 4 or 8) plus a style from 0 to 3. Reordering the
    // names breaks both.
    static const char* const standardNames[] = { "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic",
                                                 "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
                                                 "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique",
                                                 "Symbol", "ZapfDingbats" };
    StandardFontType standard = StandardFontType::None;
    // Only simple fonts carry a standard font type. A Type 0 font fails this cast, keeps None and
    // is matched through its descriptor below.
    if (const PDFSimpleFont* simple = dynamic_cast<const PDFSimpleFont*>(&font))
    {
        standard = simple->getStandardFontType();
    }
    if (standard != StandardFontType::None)
    {
        return standardNames[int(standard) - 1];
    }
    const FontDescriptor* descriptor = font.getFontDescriptor();
    const QString name = font.getName();
    // Flags, numbers and the name are alternatives, since descriptors are often incomplete. A
    // weight missing from the descriptor is read as 0, so it does not count as bold by itself.
    const bool bold = descriptor->flags & FontDescriptor::ForceBold || descriptor->fontWeight >= 600 || name.contains(QLatin1String("Bold"));
    const bool italic = descriptor->flags & FontDescriptor::Italic || descriptor->italicAngle != 0.0 || name.contains(QLatin1String("Italic")) ||
                        name.contains(QLatin1String("Oblique"));
    // Bold adds 1 and italic adds 2, matching the order inside each family. A fixed-pitch bold
    // italic font gives 8 + 3 = 11, which is Courier-BoldOblique.
    const int style = (bold ? 1 : 0) + (italic ? 2 : 0);
    int family = 4;  // Helvetica
    // Fixed pitch is tested before serif, so a font with both flags gets Courier and keeps its
    // even spacing rather than becoming Times.
    if (descriptor->flags & FontDescriptor::FixedPitch)
    {
        family = 8;
    }
    else if (descriptor->flags & FontDescriptor::Serif)
    {
        family = 0;
    }
    return standardNames[family + style];
}

}   // namespace

// The pointer refers to a member of this descriptor, so it is valid only while the descriptor
// lives unchanged. Null means that nothing is embedded, which makes createRealizedFont() load a
// substitute.
const QByteArray* FontDescriptor::getEmbeddedFontData() const
{
    if (!fontFile.isEmpty())
    {
        return &fontFile;
    }
    if (!fontFile2.isEmpty())
    {
        return &fontFile2;
    }
    if (!fontFile3.isEmpty())
    {
        return &fontFile3;
    }
    return nullptr;
}

// A missing or wrongly typed descriptor is no error: the result is then a default descriptor. Font
// programs are decoded right here and not on first use, which makes creating a font potentially
// slow.
FontDescriptor FontDescriptor::parse(const PDFObject& object, const PDFObjectStorage& storage)
{
    FontDescriptor descriptor;
    const PDFDocumentDataLoaderDecorator loader(&storage);
    const PDFDictionary* dictionary = loader.getDictionary(object);
    if (!dictionary)
    {
        return descriptor;
    }
    descriptor.fontName = loader.readNameFromDictionary(dictionary, "FontName");
    // The family is accepted both as a name and as a string object, so the type has to be checked
    // before reading.
    const PDFObject& family = loader.resolve(dictionary->get("FontFamily"));
    descriptor.fontFamily = family.isName() ? family.getString() : loader.readString(family);
    descriptor.fontWeight = loader.readIntegerFromDictionary(dictionary, "FontWeight", 0);
    descriptor.flags = loader.readIntegerFromDictionary(dictionary, "Flags", 0);
    descriptor.italicAngle = loader.readNumberFromDictionary(dictionary, "ItalicAngle", 0.0);
    descriptor.ascent = loader.readNumberFromDictionary(dictionary, "Ascent", 0.0);
    descriptor.descent = loader.readNumberFromDictionary(dictionary, "Descent", 0.0);
    descriptor.capHeight = loader.readNumberFromDictionary(dictionary, "CapHeight", 0.0);
    descriptor.boundingBox = loader.readRectangleFromDictionary(dictionary, "FontBBox", QRectF());
    descriptor.fontFile = decodedStream(storage, dictionary->get("FontFile"));
    descriptor.fontFile2 = decodedStream(storage, dictionary->get("FontFile2"));
    // The resolved object is kept because its stream dictionary is needed again below: Subtype
    // there tells an OpenType wrapper from bare CFF data, which getFontProgramType() shows as
    // "(OT)".
    const PDFObject& fontFile3 = storage.getObject(dictionary->get("FontFile3"));
    descriptor.fontFile3 = decodedStream(storage, fontFile3);
    if (fontFile3.isStream())
    {
        descriptor.fontFile3Subtype = loader.readNameFromDictionary(fontFile3.getStream()->getDictionary(), "Subtype");
    }
    return descriptor;
}

// ---------------------------------------------------------------------------

QSharedPointer<PDFFont> PDFFont::createFont(const PDFObject& fontObject, QByteArray resourceName, const PDFDocument* document)
{
    // Null is the answer for input that makes no font: no document, no dictionary, an unknown
    // Subtype, or a Type 0 font without a usable descendant. Callers have to test for it.
    if (!document)
    {
        return nullptr;
    }
    const PDFObjectStorage& storage = document->getStorage();
    const PDFDocumentDataLoaderDecorator loader(&storage);
    const PDFDictionary* dictionary = loader.getDictionary(fontObject);
    if (!dictionary)
    {
        return nullptr;
    }
    const QByteArray subtype = loader.readNameFromDictionary(dictionary, "Subtype");
    QSharedPointer<PDFFont> font;
    FontType type = FontType::Invalid;
    if (subtype == "Type1")
    {
        type = FontType::Type1;
    }
    else if (subtype == "MMType1")
    {
        type = FontType::MMType1;
    }
    else if (subtype == "TrueType")
    {
        type = FontType::TrueType;
    }
    else if (subtype == "Type3")
    {
        type = FontType::Type3;
    }
    else if (subtype == "Type0")
    {
        type = FontType::Type0;
    }
    else
    {
        return nullptr;
    }

    // A composite font keeps its descriptor and character collection in its descendant CIDFont,
    // while the encoding and the base name come from the outer dictionary. Both dictionaries are
    // therefore read in this branch.
    if (type == FontType::Type0)
    {
        auto type0 = QSharedPointer<PDFType0Font>::create();
        const PDFObject& descendants = storage.getObject(dictionary->get("DescendantFonts"));
        const PDFArray* array = descendants.getArray();
        // Only the first descendant is used. A missing array, an empty one or an item that is no
        // dictionary all end up as null here and give no font.
        const PDFDictionary* cidFont = array && array->getCount() > 0 ? storage.getDictionaryFromObject(array->getItem(0)) : nullptr;
        if (!cidFont)
        {
            return nullptr;
        }
        type0->m_descendantSubtype = loader.readNameFromDictionary(cidFont, "Subtype");
        type0->m_descriptor = FontDescriptor::parse(cidFont->get("FontDescriptor"), storage);
        if (const PDFDictionary* systemInfo = storage.getDictionaryFromObject(cidFont->get("CIDSystemInfo")))
        {
            type0->m_registry = loader.readStringFromDictionary(systemInfo, "Registry");
            type0->m_ordering = loader.readStringFromDictionary(systemInfo, "Ordering");
        }
        const PDFObject& encoding = storage.getObject(dictionary->get("Encoding"));
        // A predefined CMap is shown by its name, such as Identity-H. An embedded CMap stream gets
        // a fixed label, and any other kind of object leaves the name empty.
        type0->m_encodingName = encoding.isName() ? QString::fromLatin1(encoding.getString()) : encoding.isStream() ? QStringLiteral("Embedded CMap")
                                                                                                                      : QString();
        font = type0;
    }
    else
    {
        auto simple = QSharedPointer<PDFSimpleFont>::create();
        simple->m_descriptor = FontDescriptor::parse(dictionary->get("FontDescriptor"), storage);
        simple->m_firstChar = loader.readIntegerFromDictionary(dictionary, "FirstChar", 0);
        simple->m_widths = loader.readNumberArrayFromDictionary(dictionary, "Widths");
        const PDFObject& encoding = storage.getObject(dictionary->get("Encoding"));
        if (encoding.isName())
        {
            simple->m_encodingName = QString::fromLatin1(encoding.getString());
        }
        else if (const PDFDictionary* encodingDictionary = encoding.getDictionary())
        {
            const QByteArray base = loader.readNameFromDictionary(encodingDictionary, "BaseEncoding");
            // The base name is shown only when it describes the whole encoding. WinAnsiEncoding
            // with a Differences array is reported as "Custom", and so is a dictionary without
            // BaseEncoding.
            simple->m_encodingName = encodingDictionary->get("Differences").isNull() && !base.isEmpty() ? QString::fromLatin1(base) : QStringLiteral("Custom");
        }
        else
        {
            simple->m_encodingName = QStringLiteral("Builtin");
        }
        QByteArray base = loader.readNameFromDictionary(dictionary, "BaseFont");
        // The tag has to go before the lookup, which compares whole names: "ABCDEF+Helvetica"
        // would not be found. Only this local copy is cut; m_baseFont below keeps the tag for
        // getSubsetTag().
        if (hasSubsetTag(base))
        {
            base = base.mid(7);
        }
        // A Type 3 font draws its glyphs with its own content streams, so a name like Helvetica
        // must not make it count as a standard font.
        if (type != FontType::Type3)
        {
            simple->m_standardFontType = PDFSimpleFont::getStandardFontTypeFromName(base);
        }
        font = simple;
    }
    font->m_fontType = type;
    font->m_baseFont = loader.readNameFromDictionary(dictionary, "BaseFont");
    // Type 3 fonts need not have a BaseFont, so their Name entry serves as the base name instead.
    if (type == FontType::Type3 && font->m_baseFont.isEmpty())
    {
        font->m_baseFont = loader.readNameFromDictionary(dictionary, "Name");
    }
    font->m_resourceName = std::move(resourceName);
    // A font written directly into the resources has no object number and gets a default
    // reference, so the reference cannot identify such fonts.
    font->m_reference = fontObject.isReference() ? fontObject.getReference() : PDFObjectReference();
    return font;
}

// The name is sought in the base font, then in the descriptor, and last in the resource name, so
// that a nameless font can still be told apart in a list or an error message.
QString PDFFont::getName() const
{
    QByteArray name = m_baseFont.isEmpty() ? m_descriptor.fontName : m_baseFont;
    if (hasSubsetTag(name))
    {
        name = name.mid(7);
    }
    return name.isEmpty() ? QString::fromLatin1(m_resourceName) : QString::fromUtf8(name);
}

// The tag is taken from the same source that getName() prefers, so both describe one name.
// "ABCDEF+Arial" gives "ABCDEF" here and "Arial" there; a name without a tag gives an empty
// string.
QString PDFFont::getSubsetTag() const
{
    const QByteArray& name = m_baseFont.isEmpty() ? m_descriptor.fontName : m_baseFont;
    return hasSubsetTag(name) ? QString::fromLatin1(name.left(6)) : QString();
}

// The label is worked out from the font type and the descriptor alone; the font program is not
// opened. A Type 1 font that is not embedded is therefore also called "Type 1".
QString PDFFont::getFontProgramType() const
{
    const bool openType = m_descriptor.fontFile3Subtype == "OpenType";
    switch (m_fontType)
    {
        case FontType::Type1:
        case FontType::MMType1:
            if (!m_descriptor.fontFile3.isEmpty())
            {
                return openType ? QStringLiteral("Type 1C (OT)") : QStringLiteral("Type 1C");
            }
            return QStringLiteral("Type 1");
        case FontType::TrueType:
            return openType ? QStringLiteral("TrueType (OT)") : QStringLiteral("TrueType");
        case FontType::Type3:
            return QStringLiteral("Type 3");
        case FontType::Type0:
            // The descendant's subtype is tested before FontFile3, because a TrueType-based CID
            // font may be embedded there as OpenType too and would otherwise be labelled as Type
            // 0C.
            if (m_descendantSubtype == "CIDFontType2")
            {
                return openType ? QStringLiteral("CID TrueType (OT)") : QStringLiteral("CID TrueType");
            }
            if (!m_descriptor.fontFile3.isEmpty())
            {
                return openType ? QStringLiteral("CID Type 0C (OT)") : QStringLiteral("CID Type 0C");
            }
            return QStringLiteral("CID Type 0");
        case FontType::Invalid:
            break;
    }
    return QString();
}

// The derived classes call this first and then append their own rows. Rows for tag, weight and
// angle appear only when there is a value, whereas the encoding row is added even if its name is
// empty.
void PDFFont::dumpFontToTreeItem(ITreeFactory* treeFactory) const
{
    if (!treeFactory)
    {
        return;
    }
    treeFactory->addItem({ tr("Font program"), getFontProgramType() });
    if (!getSubsetTag().isEmpty())
    {
        treeFactory->addItem({ tr("Subset tag"), getSubsetTag() });
    }
    treeFactory->addItem({ tr("Encoding"), m_encodingName });
    if (m_descriptor.fontWeight > 0)
    {
        treeFactory->addItem({ tr("Font weight"), QString::number(m_descriptor.fontWeight) });
    }
    if (m_descriptor.italicAngle != 0.0)
    {
        treeFactory->addItem({ tr("Italic angle"), QString::number(m_descriptor.italicAngle) });
    }
}

// The match is exact and case-sensitive, and the subset tag must already be removed. "Arial,Bold"
// gives HelveticaBold; an unlisted name gives None, which leaves the choice of a substitute to the
// descriptor.
StandardFontType PDFSimpleFont::getStandardFontTypeFromName(const QByteArray& name)
{
    // The standard names and the aliases readers accept for them.
    static const std::map<QByteArray, StandardFontType> names = {
        { "Times-Roman", StandardFontType::TimesRoman },
        { "TimesNewRoman", StandardFontType::TimesRoman },
        { "TimesNewRomanPS", StandardFontType::TimesRoman },
        { "TimesNewRomanPSMT", StandardFontType::TimesRoman },
        { "Times-Bold", StandardFontType::TimesRomanBold },
        { "TimesNewRoman,Bold", StandardFontType::TimesRomanBold },
        { "TimesNewRomanPS-BoldMT", StandardFontType::TimesRomanBold },
        { "Times-Italic", StandardFontType::TimesRomanItalics },
        { "TimesNewRoman,Italic", StandardFontType::TimesRomanItalics },
        { "TimesNewRomanPS-ItalicMT", StandardFontType::TimesRomanItalics },
        { "Times-BoldItalic", StandardFontType::TimesRomanBoldItalics },
        { "TimesNewRoman,BoldItalic", StandardFontType::TimesRomanBoldItalics },
        { "TimesNewRomanPS-BoldItalicMT", StandardFontType::TimesRomanBoldItalics },
        { "Helvetica", StandardFontType::Helvetica },
        { "Arial", StandardFontType::Helvetica },
        { "ArialMT", StandardFontType::Helvetica },
        { "Helvetica-Bold", StandardFontType::HelveticaBold },
        { "Arial,Bold", StandardFontType::HelveticaBold },
        { "Arial-BoldMT", StandardFontType::HelveticaBold },
        { "Helvetica-Oblique", StandardFontType::HelveticaOblique },
        { "Arial,Italic", StandardFontType::HelveticaOblique },
        { "Arial-ItalicMT", StandardFontType::HelveticaOblique },
        { "Helvetica-BoldOblique", StandardFontType::HelveticaBoldOblique },
        { "Arial,BoldItalic", StandardFontType::HelveticaBoldOblique },
        { "Arial-BoldItalicMT", StandardFontType::HelveticaBoldOblique },
        { "Courier", StandardFontType::Courier },
        { "CourierNew", StandardFontType::Courier },
        { "CourierNewPSMT", StandardFontType::Courier },
        { "Courier-Bold", StandardFontType::CourierBold },
        { "CourierNew,Bold", StandardFontType::CourierBold },
        { "Courier-Oblique", StandardFontType::CourierOblique },
        { "CourierNew,Italic", StandardFontType::CourierOblique },
        { "Courier-BoldOblique", StandardFontType::CourierBoldOblique },
        { "CourierNew,BoldItalic", StandardFontType::CourierBoldOblique },
        { "Symbol", StandardFontType::Symbol },
        { "ZapfDingbats", StandardFontType::ZapfDingbats },
    };
    const auto it = names.find(name);
    return it != names.cend() ? it->second : StandardFontType::None;
}

void PDFSimpleFont::dumpFontToTreeItem(ITreeFactory* treeFactory) const
{
    // The base method returns quietly when there is no factory, so each row added after it has to
    // test the pointer again.
    PDFFont::dumpFontToTreeItem(treeFactory);
    if (treeFactory && m_standardFontType != StandardFontType::None)
    {
        treeFactory->addItem({ tr("Standard font"), tr("Yes") });
    }
    if (treeFactory && !m_widths.empty())
    {
        // The last code is the first plus the number of widths minus one: FirstChar 32 with 95
        // widths reads "32 - 126". The check for empty widths keeps the end from falling below the
        // start.
        treeFactory->addItem({ tr("Character codes"), QStringLiteral("%1 - %2").arg(m_firstChar).arg(m_firstChar + PDFInteger(m_widths.size()) - 1) });
    }
}

void PDFType0Font::dumpFontToTreeItem(ITreeFactory* treeFactory) const
{
    PDFFont::dumpFontToTreeItem(treeFactory);
    // The registry decides whether the row appears, giving for instance "Adobe-Japan1". An empty
    // ordering would leave the part after the dash blank.
    if (treeFactory && !m_registry.isEmpty())
    {
        treeFactory->addItem({ tr("Character collection"), QStringLiteral("%1-%2").arg(QString::fromLatin1(m_registry), QString::fromLatin1(m_ordering)) });
    }
}

// ---------------------------------------------------------------------------

PDFRealizedFont::~PDFRealizedFont() = default;

// FreeType opens the program only long enough to copy out its properties; the returned object
// holds no FreeType handle. Null means the font could not be loaded.
QSharedPointer<PDFRealizedFont> PDFRealizedFont::createRealizedFont(PDFFontPointer font, double pixelSize, PDFRenderErrorReporter* reporter)
{
    if (!font)
    {
        return nullptr;
    }
    QSharedPointer<PDFRealizedFont> realized(new PDFRealizedFont());
    // This shared pointer keeps the font alive as long as the realized font exists. The cache
    // depends on it, since its keys hold the bare address of the font.
    realized->m_font = font;
    realized->m_pixelSize = pixelSize;
    // There is no font program to load for Type 3, so this counts as success and the properties
    // read below stay at their defaults.
    if (font->getFontType() == FontType::Type3)
    {
        return realized;
    }

    // FreeType reads from this buffer without copying it, so the array has to outlive the face.
    // Keep the declaration outside the branches and release the face before returning.
    QByteArray program;
    if (const QByteArray* embedded = font->getFontDescriptor()->getEmbeddedFontData())
    {
        program = *embedded;
    }
    else
    {
        program = render::getBuiltinFontData(getSubstituteName(*font));
        realized->m_substitute = true;
    }
    if (program.isEmpty())
    {
        if (reporter)
        {
            reporter->reportRenderError(RenderErrorType::Error, PDFFont::tr("No program for the font '%1'.").arg(font->getName()));
        }
        return nullptr;
    }

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // Each call has a FreeType library of its own. A library object must not be used by several
    // threads at once, and PDFFontCache calls this method without holding its lock.
    if (FT_Init_FreeType(&library) != 0)
    {
        return nullptr;
    }
    const FT_Error error = FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(program.constData()), FT_Long(program.size()), 0, &face);
    if (error == 0)
    {
        // FreeType takes the size in 1/64 points, and at 72 dpi a point is one pixel: 12 pixels
        // become 768. Sizes below 1 are raised to 1 for FreeType only; m_pixelSize keeps the
        // requested value.
        FT_Set_Char_Size(face, 0, FT_F26Dot6(std::max(1.0, pixelSize) * 64.0), 72, 72);
        // FreeType may return null for either name, and the strings belong to the face. They are
        // copied into QString before FT_Done_Face() frees them.
        realized->m_familyName = face->family_name ? QString::fromUtf8(face->family_name) : QString();
        realized->m_styleName = face->style_name ? QString::fromUtf8(face->style_name) : QString();
        realized->m_glyphCount = face->num_glyphs;
        realized->m_scalable = FT_IS_SCALABLE(face);
        realized->m_kerning = FT_HAS_KERNING(face);
        const char* format = FT_Get_Font_Format(face);
        realized->m_formatName = format ? QString::fromLatin1(format) : QString();
        FT_Done_Face(face);
    }
    // The error is examined only after this line, so the library is released on the failure path
    // as well. The face has to be closed before its library.
    FT_Done_FreeType(library);
    if (error != 0)
    {
        if (reporter)
        {
            reporter->reportRenderError(RenderErrorType::Error, PDFFont::tr("The font '%1' could not be loaded (FreeType error %2).").arg(font->getName()).arg(error));
        }
        return nullptr;
    }
    return realized;
}

void PDFRealizedFont::dumpFontToTreeItem(ITreeFactory* treeFactory) const
{
    // Type 3 fonts have no loaded program to describe. Returning before pushItem() also keeps the
    // push and the pop at the end balanced.
    if (!treeFactory || m_font->getFontType() == FontType::Type3)
    {
        return;
    }
    treeFactory->pushItem({ PDFFont::tr("Loaded program"), m_substitute ? PDFFont::tr("Substitute") : PDFFont::tr("Embedded") });
    treeFactory->addItem({ PDFFont::tr("Family"), m_familyName });
    treeFactory->addItem({ PDFFont::tr("Style"), m_styleName });
    treeFactory->addItem({ PDFFont::tr("Format"), m_formatName });
    treeFactory->addItem({ PDFFont::tr("Glyphs"), QString::number(m_glyphCount) });
    treeFactory->addItem({ PDFFont::tr("Scalable"), m_scalable ? PDFFont::tr("Yes") : PDFFont::tr("No") });
    treeFactory->addItem({ PDFFont::tr("Kerning"), m_kerning ? PDFFont::tr("Yes") : PDFFont::tr("No") });
    treeFactory->popItem();
}

// ---------------------------------------------------------------------------

PDFFontCache::PDFFontCache(size_t fontCacheLimit, size_t realizedFontCacheLimit)
    : m_fontCacheLimit(fontCacheLimit), m_realizedFontCacheLimit(realizedFontCacheLimit)
{
}

// References are unique only within one document, so cached fonts must not survive a switch to
// another. A change to the same document without a reset keeps both caches. Fonts already handed
// out live on through their shared pointers.
void PDFFontCache::setDocument(const PDFModifiedDocument& document)
{
    QMutexLocker lock(&m_mutex);
    if (m_document != document.getDocument() || document.hasReset())
    {
        m_document = document.getDocument();
        m_fonts.clear();
        m_realizedFonts.clear();
    }
}

// The sources form a set, not a counter: disabling twice from one source is undone by a single
// enable, while two different sources must both enable before entries are dropped. The pointer is
// only compared, never dereferenced.
void PDFFontCache::setCacheShrinkEnabled(const void* source, bool enabled)
{
    QMutexLocker lock(&m_mutex);
    const auto it = std::find(m_shrinkDisabledBy.begin(), m_shrinkDisabledBy.end(), source);
    if (enabled && it != m_shrinkDisabledBy.end())
    {
        m_shrinkDisabledBy.erase(it);
    }
    else if (!enabled && it == m_shrinkDisabledBy.end())
    {
        m_shrinkDisabledBy.push_back(source);
    }
    // Entries that piled up while shrinking was off are dropped right away, still under the lock.
    // If another source keeps it disabled, the call does nothing.
    shrink();
}

// The caller must hold m_mutex, as this method changes both maps without locking. Dropping an
// entry releases only the cache's share, so fonts in use elsewhere stay valid.
void PDFFontCache::shrink() const
{
    if (!m_shrinkDisabledBy.empty())
    {
        return;
    }
    // Fonts are kept by reference order, not by use; any entry may go.
    while (m_fonts.size() > m_fontCacheLimit)
    {
        m_fonts.erase(m_fonts.begin());
    }
    while (m_realizedFonts.size() > m_realizedFontCacheLimit)
    {
        m_realizedFonts.erase(m_realizedFonts.begin());
    }
}

PDFFontPointer PDFFontCache::getFont(const PDFObject& fontObject, const QByteArray& resourceName) const
{
    // A direct font object has no reference to serve as a key, so each call builds a new font. Its
    // realized fonts are then not found again either, because their key is the address of the font
    // object.
    if (!fontObject.isReference())
    {
        return PDFFont::createFont(fontObject, resourceName, m_document);
    }
    const PDFObjectReference reference = fontObject.getReference();
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_fonts.find(reference);
        if (it != m_fonts.cend())
        {
            return it->second;
        }
    }
    // Created outside the lock: reading a font program may take long.
    PDFFontPointer font = PDFFont::createFont(fontObject, resourceName, m_document);
    // Failures are not cached, so a font that could not be created is tried again on the next
    // request.
    if (font)
    {
        QMutexLocker lock(&m_mutex);
        // Two threads may have created the same font meanwhile. emplace() keeps the entry that
        // came first and both threads return that one, so the address used by getRealizedFont()
        // stays common to them.
        const auto [it, inserted] = m_fonts.emplace(reference, font);
        // The result is copied out before shrinking, which may erase this very entry and make the
        // iterator invalid.
        font = it->second;
        shrink();
    }
    return font;
}

PDFRealizedFontPointer PDFFontCache::getRealizedFont(const PDFFontPointer& font, double size, PDFRenderErrorReporter* reporter) const
{
    if (!font)
    {
        return nullptr;
    }
    // The size is compared exactly, so 12.0 and 12.5 are separate entries. The address cannot be
    // reused by another font while the entry exists, since the realized font stored there owns a
    // share of it.
    const auto key = std::make_pair(font.data(), size);
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_realizedFonts.find(key);
        if (it != m_realizedFonts.cend())
        {
            return it->second;
        }
    }
    // Built without the lock for the same reason as in getFont(). A font that fails is not stored,
    // so its error is reported again on each request.
    PDFRealizedFontPointer realized = PDFRealizedFont::createRealizedFont(font, size, reporter);
    if (realized)
    {
        QMutexLocker lock(&m_mutex);
        // If another thread was faster, its object replaces the one just built. The assignment
        // comes before shrink(), which may remove the entry.
        realized = m_realizedFonts.emplace(key, realized).first->second;
        shrink();
    }
    return realized;
}

size_t PDFFontCache::getFontCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_fonts.size();
}

size_t PDFFontCache::getRealizedFontCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_realizedFonts.size();
}

// ---------------------------------------------------------------------------

std::vector<PDFFontInfo> PDFFontInfo::collect(const PDFDocument* document, QStringList* errors)
{
    std::vector<PDFFontInfo> result;
    if (!document)
    {
        return result;
    }
    const PDFObjectStorage& storage = document->getStorage();
    // Fonts and resources are tracked separately. The second set holds resource dictionaries as
    // well as XObjects and patterns, so shared ones are walked once and circular references come
    // to an end.
    std::set<PDFObjectReference> seenFonts;
    std::set<PDFObjectReference> seenResources;

    // The two lambdas call each other, so this one is declared as a std::function first and
    // assigned after walkStream, which captures it by reference.
    std::function<void(const PDFObject&, int)> walkResources;
    auto walkStream = [&](const PDFObject& object, int depth) {
        if (const PDFDictionary* dictionary = storage.getDictionaryFromObject(object))
        {
            // A stream without Resources passes a null object, at which walkResources stops. The
            // depth grows here and nowhere else, once for each stream entered.
            walkResources(dictionary->get("Resources"), depth + 1);
        }
    };
    walkResources = [&](const PDFObject& resourcesObject, int depth) {
        // Direct objects have no reference to remember, so the depth bounds the recursion for
        // them. Pages start at 0, which allows levels 0 to 16.
        if (depth > 16)
        {
            return;
        }
        if (resourcesObject.isReference() && !seenResources.insert(resourcesObject.getReference()).second)
        {
            return;
        }
        const PDFDictionary* resources = storage.getDictionaryFromObject(resourcesObject);
        if (!resources)
        {
            return;
        }
        if (const PDFDictionary* fonts = storage.getDictionaryFromObject(resources->get("Font")))
        {
            for (const auto& [key, value] : fonts->getEntries())
            {
                // The reference is marked before the font is read, so a broken font shared by many
                // pages gives one error and not one per page. Direct fonts cannot be recognized
                // again and are listed wherever they occur.
                if (value.isReference() && !seenFonts.insert(value.getReference()).second)
                {
                    continue;
                }
                // The try block covers a single font, so one that cannot be read leaves the
                // remaining fonts in the list.
                try
                {
                    const PDFFontPointer font = PDFFont::createFont(value, key.getString(), document);
                    if (!font)
                    {
                        continue;
                    }
                    PDFFontInfo info;
                    info.reference = font->getReference();
                    info.resourceName = font->getResourceName();
                    info.name = font->getName();
                    info.subsetTag = font->getSubsetTag();
                    info.fontType = font->getFontType();
                    info.type = font->getFontProgramType();
                    info.encoding = font->getEncodingName();
                    // A Type 3 font's glyphs are always in the file.
                    info.embedded = font->isEmbedded() || font->getFontType() == FontType::Type3;
                    result.push_back(std::move(info));
                    // The glyph streams of a Type 3 font may show text in other fonts, found
                    // through the font's own Resources, so the walk continues into it.
                    if (font->getFontType() == FontType::Type3)
                    {
                        walkStream(value, depth);
                    }
                }
                catch (const PDFException& exception)
                {
                    if (errors)
                    {
                        errors->append(PDFFont::tr("The font %1 could not be read: %2").arg(QString::fromLatin1(key.getString()), exception.getMessage()));
                    }
                }
            }
        }
        // Form XObjects and tiling patterns can bring resources of their own, with fonts the page
        // does not name. Images go through the same path and end there for lack of Resources.
        for (const char* category : { "XObject", "Pattern" })
        {
            if (const PDFDictionary* entries = storage.getDictionaryFromObject(resources->get(category)))
            {
                for (const auto& [key, value] : entries->getEntries())
                {
                    Q_UNUSED(key);
                    if (value.isReference() && !seenResources.insert(value.getReference()).second)
                    {
                        continue;
                    }
                    walkStream(value, depth);
                }
            }
        }
    };

    for (const PDFPage& page : document->getCatalog()->getPages())
    {
        walkResources(page.getResources(), 0);
        // Appearance streams carry their own resources, so a font used only in a form field or a
        // note would be missed by walking the page resources alone.
        for (const PDFObjectReference& annotationReference : page.getAnnotations())
        {
            const PDFDictionary* annotation = storage.getDictionaryFromObject(storage.getObject(annotationReference));
            const PDFDictionary* appearances = annotation ? storage.getDictionaryFromObject(annotation->get("AP")) : nullptr;
            if (!appearances)
            {
                continue;
            }
            for (const auto& [key, appearance] : appearances->getEntries())
            {
                Q_UNUSED(key);
                // An appearance entry is either one stream or a dictionary of streams by state,
                // and only the resolved object tells which.
                const PDFObject& resolved = storage.getObject(appearance);
                if (resolved.isStream())
                {
                    walkStream(appearance, 0);
                }
                else if (const PDFDictionary* states = resolved.getDictionary())
                {
                    // Appearances by state (check boxes, radio buttons).
                    for (const auto& [state, stream] : states->getEntries())
                    {
                        Q_UNUSED(state);
                        walkStream(stream, 0);
                    }
                }
            }
        }
    }
    return result;
}

}   // namespace pdf
