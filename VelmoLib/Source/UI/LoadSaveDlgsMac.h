#pragma once

// Velmo::LoadSaveDialog: the platform's application-modal Open and Save
// dialogs, for choosing a configuration file to load or to save.
//
// Open lists folders and every file that one of the filters matches: by its
// name ending in the filter's extension (ignoring case, no dot required) or by
// its file type. Save proposes a name and, once confirmed, hands back a stream
// that writes a replacement of the chosen file: the old file stays as it was
// until the stream is closed without a failure, and then gets the console's
// creator and the filter's type. A save that is abandoned (the stream is
// destroyed without Close) or fails leaves the old file intact.
//
// A failure while the dialog runs (turning the choice into a file, a chosen
// name that is not valid UTF-8, opening the stream) is logged and shown as the
// "Warning:" message box; the dialog goes on and answers none. Failures to set up or run a dialog are logged and thrown as the
// platform status, a long.
//
// A dialog belongs to its owner, or without one to the active window: it is
// shown transient for that window and centred on it, as is a warning it shows.
// With neither it is centred on the screen.
//
// Thread: main. Both calls return when the dialog has closed; timers keep
// firing while it is up.

#include "CFileStream.h"
#include "FileSpecification.h"
#include "UString.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Velmo {

class Window;

class LoadSaveDialog {
public:
    struct FileFilter {
        uint32_t fileType;
        // Without the dot.
        UString extension;
    };

    // Opens the chosen file for reading and sets out to it; none (out
    // unchanged) when nothing was chosen. The dialog starts at location's
    // folder and proposes location's name (the localised "Untitled" when it
    // has none). The creator is not used.
    static std::unique_ptr<CFileStream> DoOpenDialog(uint32_t creator, FileSpecification const& location,
                                                     std::vector<FileFilter> const& filters, FileSpecification& out,
                                                     Window* owner = nullptr);

    // A replacing stream on the chosen file, open for writing, with out set to
    // the file; none (out unchanged) when the user cancelled. The proposed
    // name is defaultFile's, or the localised "Untitled" with "." and the
    // filter's extension; the dialog starts in defaultFile's folder.
    static std::unique_ptr<CFileStream> DoSaveAsDialog(uint32_t creator, FileSpecification const& defaultFile,
                                                       FileFilter const& filter, FileSpecification& out,
                                                       Window* owner = nullptr);
};

// The filters of the most recent Open dialog, which its file filter consults.
extern std::vector<LoadSaveDialog::FileFilter> fFileFilterList;

} // namespace Velmo
