<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>pdf::PDFPageImageExportSettings</name>
    <message numerus="yes">
        <source>The pages &apos;%1&apos; are not all in the document, which has %n page(s).</source>
        <translation>
            <numerusform>The pages &apos;%1&apos; are not all in the document, which has %n page.</numerusform>
            <numerusform>The pages &apos;%1&apos; are not all in the document, which has %n pages.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>pdf::PDFRenderer</name>
    <message numerus="yes">
        <source>The page content has %n error(s).</source>
        <translation>
            <numerusform>The page content has %n error.</numerusform>
            <numerusform>The page content has %n errors.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>pdf::PDFSelectTableTool</name>
    <message numerus="yes">
        <source>%n row(s)</source>
        <translation>
            <numerusform>%n row</numerusform>
            <numerusform>%n rows</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n column(s)</source>
        <translation>
            <numerusform>%n column</numerusform>
            <numerusform>%n columns</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>pdfplugin::Marrel</name>
    <message numerus="yes">
        <source>%n form field(s)</source>
        <translation>
            <numerusform>%n form field</numerusform>
            <numerusform>%n form fields</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n comment(s)</source>
        <translation>
            <numerusform>%n comment</numerusform>
            <numerusform>%n comments</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n signed signature field(s) stay signature fields.</source>
        <translation>
            <numerusform>%n signed signature field stays a signature field.</numerusform>
            <numerusform>%n signed signature fields stay signature fields.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n redaction mark(s) are not flattened - apply them with Protect &gt; Apply Redactions.</source>
        <translation>
            <numerusform>%n redaction mark is not flattened - apply it with Protect &gt; Apply Redactions.</numerusform>
            <numerusform>%n redaction marks are not flattened - apply them with Protect &gt; Apply Redactions.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n item(s) were left as they are, because they have no appearance to draw.</source>
        <translation>
            <numerusform>%n item was left as it is, because it has no appearance to draw.</numerusform>
            <numerusform>%n items were left as they are, because they have no appearance to draw.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n blanks were found on 1 page. Make them fillable fields?</source>
        <translation>
            <numerusform>%n blank was found on 1 page. Make it a fillable field?</numerusform>
            <numerusform>%n blanks were found on 1 page. Make them fillable fields?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n blanks were found on %1 pages. Make them fillable fields?</source>
        <translation>
            <numerusform>%n blank was found on %1 pages. Make it a fillable field?</numerusform>
            <numerusform>%n blanks were found on %1 pages. Make them fillable fields?</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>pdfplugin::Pellam</name>
    <message numerus="yes">
        <source>The document has been exported to &quot;%1&quot; (%n page(s)).</source>
        <translation>
            <numerusform>The document has been exported to &quot;%1&quot; (%n page).</numerusform>
            <numerusform>The document has been exported to &quot;%1&quot; (%n pages).</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Pictures that could not be read were left out on %n page(s): %1.</source>
        <translation>
            <numerusform>Pictures that could not be read were left out on %n page: %1.</numerusform>
            <numerusform>Pictures that could not be read were left out on %n pages: %1.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>pdfplugin::Quenby</name>
    <message numerus="yes">
        <source>Text recognized on %n page(s).</source>
        <translation>
            <numerusform>Text recognized on %n page.</numerusform>
            <numerusform>Text recognized on %n pages.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n page(s) already had text and were skipped.</source>
        <translation>
            <numerusform>%n page already had text and was skipped.</numerusform>
            <numerusform>%n pages already had text and were skipped.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>pdfviewer::PDFProgramController</name>
    <message numerus="yes">
        <source>This document contains %n redaction mark(s) which are not applied. The content under the marks is still in the document - it can be selected, copied and read.

To remove it, use Protect &gt; Apply Redactions, which saves a redacted copy.

Save this document with the marks only?</source>
        <translation>
            <numerusform>This document contains %n redaction mark which is not applied. The content under the mark is still in the document - it can be selected, copied and read.

To remove it, use Protect &gt; Apply Redactions, which saves a redacted copy.

Save this document with the mark only?</numerusform>
            <numerusform>This document contains %n redaction marks which are not applied. The content under the marks is still in the document - it can be selected, copied and read.

To remove it, use Protect &gt; Apply Redactions, which saves a redacted copy.

Save this document with the marks only?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>This document contains %n digital signature(s). Saving rewrites the whole file, so the signature(s) will no longer be valid and cannot be restored. Use Save As to keep the signed original.

Save anyway?</source>
        <translation>
            <numerusform>This document contains %n digital signature. Saving rewrites the whole file, so the signature will no longer be valid and cannot be restored. Use Save As to keep the signed original.

Save anyway?</numerusform>
            <numerusform>This document contains %n digital signatures. Saving rewrites the whole file, so the signatures will no longer be valid and cannot be restored. Use Save As to keep the signed original.

Save anyway?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>This document contains %n digital signature(s). The signature(s) will not be valid in the saved copy. The original file is not changed.

Save anyway?</source>
        <translation>
            <numerusform>This document contains %n digital signature. The signature will not be valid in the saved copy. The original file is not changed.

Save anyway?</numerusform>
            <numerusform>This document contains %n digital signatures. The signatures will not be valid in the saved copy. The original file is not changed.

Save anyway?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n page(s) saved to &apos;%1&apos;.</source>
        <translation>
            <numerusform>%n page saved to &apos;%1&apos;.</numerusform>
            <numerusform>%n pages saved to &apos;%1&apos;.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>&apos;%1&apos; has only %n page(s) - there are not %2 pages from page %3.</source>
        <translation>
            <numerusform>&apos;%1&apos; has only %n page - there are not %2 pages from page %3.</numerusform>
            <numerusform>&apos;%1&apos; has only %n pages - there are not %2 pages from page %3.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>pdfviewer::PDFRenderToImagesDialog</name>
    <message numerus="yes">
        <source>Stopped: %n image(s) written, the files written so far are kept.</source>
        <translation>
            <numerusform>Stopped: %n image written, the files written so far are kept.</numerusform>
            <numerusform>Stopped: %n images written, the files written so far are kept.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n image(s) written.</source>
        <translation>
            <numerusform>%n image written.</numerusform>
            <numerusform>%n images written.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>pdfviewer::PDFSidebarWidget</name>
    <message numerus="yes">
        <source>%n link(s) will be fixed to inherit zoom.

Do you want to perform this action?</source>
        <translation>
            <numerusform>%n link will be fixed to inherit zoom.

Do you want to perform this action?</numerusform>
            <numerusform>%n links will be fixed to inherit zoom.

Do you want to perform this action?</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>pdfviewer::PDFTarnPrintDialog</name>
    <message numerus="yes">
        <source>%n page(s) will be printed.</source>
        <translation>
            <numerusform>%n page will be printed.</numerusform>
            <numerusform>%n pages will be printed.</numerusform>
        </translation>
    </message>
</context>
</TS>
