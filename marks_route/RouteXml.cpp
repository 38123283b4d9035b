// A route file in XML: the text made ready, pre-scanned, parsed, then read as KML or GPX.

#include <tinyxml.h>

#include <cstring>

#include "marks_route/RouteMarkupScan.h"
#include "marks_route/RouteReaders.h"

namespace route_reader {

Draft ReadXmlRoute(std::string text, const RouteOptions& options) {
    Draft draft;
    draft.format = "XML";
    if (text.find('\0') != std::string::npos) {
        draft.refusal = "Файл маршрута не является текстовым XML-документом.";
        return draft;
    }
    // Line ends as the parser's own file loader leaves them: CR LF and CR become LF.
    std::size_t out = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            text[out++] = '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            text[out++] = text[i];
        }
    }
    text.resize(out);

    const MarkupScan scan(text);
    if (!scan.refusal.empty()) {
        draft.refusal = scan.refusal;
        return draft;
    }
    // Too many points for the device: said at once, without building the whole document.
    if (!LocalNameIs(scan.root.c_str(), "gpx") && scan.placemarks > kMaxRoutePoints) {
        draft.refusal = TooManyPoints(scan.placemarks);
        return draft;
    }

    // The parser steps over a whole UTF-8 sequence from its lead byte without looking for the
    // end of the text; blank padding keeps a sequence cut off at the end inside the buffer.
    text.append(8, '\n');

    TiXmlDocument document;
    document.SetTabSize(1);  // columns count characters
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (document.Error() && document.ErrorId() != TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY) {
        draft.refusal = ParserError(document, scan);
        return draft;
    }
    const TiXmlElement* root = document.RootElement();
    if (document.Error() || root == nullptr) {
        draft.refusal = "Файл маршрута пуст или не содержит ни одного XML-элемента.";
        return draft;
    }
    return LocalNameIs(root->Value(), "gpx") ? ReadGpxDocument(root, options)
                                             : ReadKmlDocument(document, options);
}

}  // namespace route_reader
