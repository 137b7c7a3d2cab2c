// SPDX-License-Identifier: AGPL-3.0-or-later
// Fonts of a document: font dictionaries read into font objects with their
// descriptors, font programs loaded through FreeType, a cache of both, and
// the list of a document's fonts as a properties view shows it.
#pragma once

#include "pdfdocument.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QSharedPointer>
#include <QtCore/QString>

#include <map>
#include <vector>

namespace pdf
{

class PDFRenderErrorReporter;

// Receives rows of a tree: addItem adds a child of the current item,
// pushItem adds one and makes it current, popItem returns to its parent.
class VANTORCORE_EXPORT ITreeFactory
{
public:
    virtual ~ITreeFactory() = default;
    virtual void pushItem(QList<QString> texts) = 0;
    virtual void addItem(QList<QString> texts) = 0;
    virtual void popItem() = 0;
};

enum class FontType
{
    Invalid,
    Type0,
    Type1,
    MMType1,
    TrueType,
    Type3
};

// The 14 fonts every reader has; None for any other.
enum class StandardFontType
{
    None = 0,
    TimesRoman = 1,
    TimesRomanBold = 2,
    TimesRomanItalics = 3,
    TimesRomanBoldItalics = 4,
    Helvetica = 5,
    HelveticaBold = 6,
    HelveticaOblique = 7,
    HelveticaBoldOblique = 8,
    Courier = 9,
    CourierBold = 10,
    CourierOblique = 11,
    CourierBoldOblique = 12,
    Symbol = 13,
    ZapfDingbats = 14
};

struct VANTORCORE_EXPORT FontDescriptor
{
    enum Flag
    {
        FixedPitch = 0x1,
        Serif = 0x2,
        Symbolic = 0x4,
        Script = 0x8,
        Nonsymbolic = 0x20,
        Italic = 0x40,
        AllCap = 0x10000,
        SmallCap = 0x20000,
        ForceBold = 0x40000
    };

    QByteArray fontName;
    QByteArray fontFamily;
    PDFInteger fontWeight = 0;
    PDFInteger flags = 0;
    double italicAngle = 0.0;
    double ascent = 0.0;
    double descent = 0.0;
    double capHeight = 0.0;
    QRectF boundingBox;
    // Decoded font programs: /FontFile (Type 1), /FontFile2 (TrueType),
    // /FontFile3 (CFF or OpenType, kind in fontFile3Subtype).
    QByteArray fontFile;
    QByteArray fontFile2;
    QByteArray fontFile3;
    QByteArray fontFile3Subtype;

    bool isEmbedded() const { return getEmbeddedFontData() != nullptr; }
    // The embedded program, null when none is embedded.
    const QByteArray* getEmbeddedFontData() const;

    // Null when the object is no descriptor. Throws PDFException when its
    // font program cannot be decoded.
    static FontDescriptor parse(const PDFObject& object, const PDFObjectStorage& storage);
};

class VANTORCORE_EXPORT PDFFont
{
    Q_DECLARE_TR_FUNCTIONS(pdf::PDFFont)

public:
    virtual ~PDFFont() = default;

    // The font of a font dictionary; null when the object is no usable font.
    // Throws PDFException on a damaged font program.
    static QSharedPointer<PDFFont> createFont(const PDFObject& fontObject, QByteArray resourceName, const PDFDocument* document);

    FontType getFontType() const { return m_fontType; }
    const FontDescriptor* getFontDescriptor() const { return &m_descriptor; }
    // /BaseFont as written (subset tag included).
    const QByteArray& getBaseFont() const { return m_baseFont; }
    // The name without its subset tag; the resource name when it has none.
    QString getName() const;
    // The six capital letters before "+" of a subset's name, else empty.
    QString getSubsetTag() const;
    const QByteArray& getResourceName() const { return m_resourceName; }
    PDFObjectReference getReference() const { return m_reference; }
    bool isEmbedded() const { return m_descriptor.isEmbedded(); }
    // /Encoding as a name ("WinAnsiEncoding", "Identity-H"), "Custom" for an
    // encoding dictionary with differences, "Builtin" when there is none.
    const QString& getEncodingName() const { return m_encodingName; }
    // Kind of the font program as poppler's pdffonts names it ("Type 1",
    // "Type 1C", "TrueType", "CID TrueType", "Type 3", ...).
    QString getFontProgramType() const;

    virtual void dumpFontToTreeItem(ITreeFactory* treeFactory) const;

protected:
    FontType m_fontType = FontType::Invalid;
    FontDescriptor m_descriptor;
    QByteArray m_baseFont;
    QByteArray m_resourceName;
    PDFObjectReference m_reference;
    QString m_encodingName;
    QByteArray m_descendantSubtype;  // CIDFontType0 or CIDFontType2 for Type0 fonts
};

using PDFFontPointer = QSharedPointer<PDFFont>;

// Type 1, TrueType and Type 3 fonts: one byte per character.
class VANTORCORE_EXPORT PDFSimpleFont : public PDFFont
{
public:
    StandardFontType getStandardFontType() const { return m_standardFontType; }
    PDFInteger getFirstChar() const { return m_firstChar; }
    const std::vector<double>& getWidths() const { return m_widths; }

    static StandardFontType getStandardFontTypeFromName(const QByteArray& name);

    void dumpFontToTreeItem(ITreeFactory* treeFactory) const override;

private:
    friend class PDFFont;

    StandardFontType m_standardFontType = StandardFontType::None;
    PDFInteger m_firstChar = 0;
    std::vector<double> m_widths;
};

// Type 0 (composite) fonts over a CID font.
class VANTORCORE_EXPORT PDFType0Font : public PDFFont
{
public:
    const QByteArray& getDescendantSubtype() const { return m_descendantSubtype; }
    const QByteArray& getRegistry() const { return m_registry; }
    const QByteArray& getOrdering() const { return m_ordering; }

    void dumpFontToTreeItem(ITreeFactory* treeFactory) const override;

private:
    friend class PDFFont;

    QByteArray m_registry;
    QByteArray m_ordering;
};

// A font's program loaded through FreeType at a pixel size: the embedded
// program, else a built-in substitute of the standard fonts. Type 3 fonts
// draw their glyphs with content streams and need no program.
class VANTORCORE_EXPORT PDFRealizedFont
{
public:
    ~PDFRealizedFont();
    PDFRealizedFont(const PDFRealizedFont&) = delete;
    PDFRealizedFont& operator=(const PDFRealizedFont&) = delete;

    // Null when the program cannot be loaded (the reporter is told why).
    static QSharedPointer<PDFRealizedFont> createRealizedFont(PDFFontPointer font, double pixelSize, PDFRenderErrorReporter* reporter);

    const PDFFontPointer& getFont() const { return m_font; }
    double getPixelSize() const { return m_pixelSize; }
    bool isSubstitute() const { return m_substitute; }
    // FreeType's names of the face; empty for Type 3 fonts.
    QString getFamilyName() const { return m_familyName; }
    QString getStyleName() const { return m_styleName; }
    PDFInteger getGlyphCount() const { return m_glyphCount; }

    void dumpFontToTreeItem(ITreeFactory* treeFactory) const;

private:
    PDFRealizedFont() = default;

    PDFFontPointer m_font;
    double m_pixelSize = 0.0;
    bool m_substitute = false;
    QString m_familyName;
    QString m_styleName;
    QString m_formatName;
    PDFInteger m_glyphCount = 0;
    bool m_scalable = false;
    bool m_kerning = false;
};

using PDFRealizedFontPointer = QSharedPointer<PDFRealizedFont>;

// Fonts and realized fonts of one document, kept across pages. Safe to use
// from several threads at once.
class VANTORCORE_EXPORT PDFFontCache
{
public:
    PDFFontCache(size_t fontCacheLimit, size_t realizedFontCacheLimit);

    // A different document drops what was kept.
    void setDocument(const PDFModifiedDocument& document);
    // While any source disables shrinking, the limits are not enforced (a
    // long run keeps every font it met).
    void setCacheShrinkEnabled(const void* source, bool enabled);

    // The font of a font dictionary (cached when the object is a reference);
    // null when it is no usable font. Throws PDFException.
    PDFFontPointer getFont(const PDFObject& fontObject, const QByteArray& resourceName = QByteArray()) const;
    PDFRealizedFontPointer getRealizedFont(const PDFFontPointer& font, double size, PDFRenderErrorReporter* reporter) const;

    size_t getFontCount() const;
    size_t getRealizedFontCount() const;

private:
    void shrink() const;

    size_t m_fontCacheLimit;
    size_t m_realizedFontCacheLimit;
    const PDFDocument* m_document = nullptr;
    mutable QMutex m_mutex;
    mutable std::map<PDFObjectReference, PDFFontPointer> m_fonts;
    mutable std::map<std::pair<const PDFFont*, double>, PDFRealizedFontPointer> m_realizedFonts;
    std::vector<const void*> m_shrinkDisabledBy;
};

// One font as the document lists it.
struct VANTORCORE_EXPORT PDFFontInfo
{
    PDFObjectReference reference;  // invalid for a font written into its resources
    QByteArray resourceName;
    QString name;                  // without the subset tag
    QString subsetTag;             // empty when not a subset
    FontType fontType = FontType::Invalid;
    QString type;                  // as PDFFont::getFontProgramType
    QString encoding;
    bool embedded = false;

    // Every font of the pages' resources (inherited ones included), of the
    // forms, patterns and Type 3 fonts they use and of annotation
    // appearances; a font object once, in the order met. Fonts that cannot be
    // read are left out and listed in errors.
    static std::vector<PDFFontInfo> collect(const PDFDocument* document, QStringList* errors = nullptr);
};

}   // namespace pdf
