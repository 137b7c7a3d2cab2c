// SPDX-License-Identifier: AGPL-3.0-or-later
// The document outline (bookmarks tree of the PDF file) as a tree of items.
#include "pdfoutline.h"

#include "pdfdocument.h"
#include "pdfencoding.h"

#include <algorithm>
#include <atomic>
#include <set>

namespace pdf
{

namespace
{

// Turns the linked dictionaries of a PDF outline into a tree of items and supports editing that
// tree. The parser follows /First down and /Next sideways, filling one item per dictionary. Its
// set of seen references and its item count are shared by the whole walk, so cycles end and the
// limits hold for the tree, not per branch. The item methods then insert, take out and count
// children.
struct OutlineParser
{
    const PDFObjectStorage& storage;
    std::set<PDFObjectReference> visited;
    size_t itemCount = 0;

    // Marks a reference as seen; false when it was seen before.
    bool visit(const PDFObject& object)
    {
        // A direct object has no reference to remember and always passes; insertion reports true
        // only for a new reference.
        return !object.isReference() || visited.insert(object.getReference()).second;
    }

    void fillItem(PDFOutlineItem& item, const PDFDictionary& dictionary)
    {
        const PDFObject& title = storage.getObjectResolved(dictionary.get("Title"));
        if (title.isString())
        {
            item.setTitle(PDFEncoding::convertTextString(title.getString()));
        }

        const PDFObject& flags = storage.getObjectResolved(dictionary.get("F"));
        if (flags.isInt())
        {
            // Bit 1 is italics and bit 2 is bold, so a value of 3 sets both.
            item.setFontItalics(flags.getInteger() & 0x01);
            item.setFontBold(flags.getInteger() & 0x02);
        }

        const PDFObject& colorObject = storage.getObjectResolved(dictionary.get("C"));
        if (const PDFArray* color = colorObject.getArray(); color && color->getCount() == 3)
        {
            double components[3] = { };
            bool valid = true;
            for (size_t i = 0; i < 3; ++i)
            {
                const PDFObject& component = storage.getObjectResolved(color->getItem(i));
                valid = valid && component.isNumber();
                // Once one component isn't a number the whole colour is dropped. Numbers are
                // clamped: [1.5 0 -0.2] becomes (1, 0, 0).
                components[i] = valid ? qBound(0.0, double(component.getNumber()), 1.0) : 0.0;
            }
            if (valid)
            {
                item.setTextColor(QColor::fromRgbF(float(components[0]), float(components[1]), float(components[2])));
            }
        }

        item.setActionObject(dictionary.get("A"));
        item.setDestinationObject(dictionary.get("Dest"));
    }

    // Appends the chain of siblings that starts at /First of the parent.
    void parseChildren(PDFOutlineItem& parent, const PDFDictionary& parentDictionary, int depth)
    {
        if (depth > PDFOutlineItem::MaximalDepth)
        {
            return;
        }

        PDFObject current = parentDictionary.get("First");
        // The chain ends at the first item seen before, so its later siblings aren't reached from
        // here either.
        while (itemCount < PDFOutlineItem::MaximalItemCount && visit(current))
        {
            const PDFDictionary* dictionary = storage.getDictionaryFromObject(current);
            if (!dictionary)
            {
                break;
            }

            ++itemCount;
            PDFOutlineItemPointer item(new PDFOutlineItem());
            fillItem(*item, *dictionary);
            // Only children recurse while siblings loop, so a long flat outline doesn't deepen the
            // call stack.
            parseChildren(*item, *dictionary, depth + 1);
            parent.addChild(item);

            current = dictionary->get("Next");
        }
    }
};

}   // namespace

PDFOutlineItemPointer PDFOutlineItem::parse(const PDFObjectStorage& storage, const PDFObject& root)
{
    OutlineParser parser{ storage, { }, 0 };
    // Records the root, so that an item linking back to it ends its chain.
    if (!parser.visit(root))
    {
        return PDFOutlineItemPointer();
    }
    const PDFDictionary* dictionary = storage.getDictionaryFromObject(root);
    if (!dictionary)
    {
        return PDFOutlineItemPointer();
    }

    PDFOutlineItemPointer rootItem(new PDFOutlineItem());
    parser.parseChildren(*rootItem, *dictionary, 1);
    return rootItem;
}

void PDFOutlineItem::insertChild(size_t index, PDFOutlineItemPointer child)
{
    // With 3 children, index 10 is clamped to 3 and the child is appended.
    m_children.insert(m_children.begin() + std::min(index, m_children.size()), std::move(child));
}

PDFOutlineItemPointer PDFOutlineItem::takeChild(size_t index)
{
    if (index >= m_children.size())
    {
        return PDFOutlineItemPointer();
    }
    // The pointer is moved out before erase removes its slot and shifts the later children down by
    // one.
    PDFOutlineItemPointer child = std::move(m_children[index]);
    m_children.erase(m_children.begin() + index);
    return child;
}

quint64 PDFOutlineItem::createStamp()
{
    static std::atomic<quint64> lastStamp{ 0 };
    // Incremented before it is returned, so the first stamp is 1; the atomic keeps stamps distinct
    // across threads.
    return ++lastStamp;
}

// The item itself isn't counted: two children, one of them with three of its own, give (1 + 3) +
// (1 + 0) = 5. Children must not be null, as each is dereferenced.
size_t PDFOutlineItem::getTotalCount() const
{
    size_t count = 0;
    for (const PDFOutlineItemPointer& child : m_children)
    {
        count += 1 + child->getTotalCount();
    }
    return count;
}

}   // namespace pdf
