// Pieces of the documents view's logic (TfmDokumentMain) that need no catalogue tree: the
// catalogue's filter of the document table and the filter of a document's linked items.
#pragma once

#include <string>

namespace client::views {

// The filter of a catalogue's search words (one per line; empty lines left out): each as
// "TEXTSEARCH('<word>' IN DOK_TAGS)" with inner single quotes doubled, joined by " OR ". ""
// (no filter: every document) for a catalogue without words.
std::string CatalogFilterText(const std::string& SEARCHTAGS);
// The filter of the items a document lists in INVUID (split at commas, blanks and line
// breaks): "UID IN('<uid>','<uid>')" with inner single quotes doubled; "" for none.
std::string LinkedItemsFilterText(const std::string& INVUID);

}  // namespace client::views
