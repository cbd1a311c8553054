#pragma once

// The sync box's video overlay behind the video interface: source and format,
// the overlay window, the cells and the user text lines, over the box's video
// properties (paths 02 ...). Reads of a property the box has not reported give
// 0 (cells and sources 255 where the interface says so); writes to it are
// dropped. A setter edits the stored bytes and sends the property once; only
// the box's answer is announced.
//
// Thread: main thread only.

#include "MIDIMediatorKBR.h"
#include "MediatorReferenceKBR.h"
#include "ProviderInterfaces.h"

class VideoKBR : public VideoProvider, public MIDIMediatorKBR::GSPropertyListener {
public:
    explicit VideoKBR(MIDIMediatorKBR* mediator);
    ~VideoKBR() override;

    // Values of 0x80 and more other than the automatic 255 are ignored: they
    // could not travel to the box.
    uint8_t GetVideoSource() override;
    void SetVideoSource(uint8_t source) override;
    uint8_t GetVideoFormat() override;
    void SetVideoFormat(uint8_t format) override;
    uint8_t GetVideoWindowFlags() override;
    void SetVideoWindowFlags(uint8_t flags) override;
    uint8_t GetVideoWindowXPos() override;
    uint8_t GetVideoWindowYPos() override;
    void SetVideoWindowPos(uint8_t x, uint8_t y) override;
    uint8_t GetVideoCharStyle() override;
    void SetVideoCharStyle(uint8_t style) override;
    uint8_t GetVideoCellAssignment(uint8_t cell) override;
    // An item is shown in one cell at most: the others that showed it lose it.
    void SetVideoCellAssignment(uint8_t cell, uint8_t item) override;
    void GetVideoUserText(uint8_t line, char* buffer, uint8_t length) override;
    // The text is cut or zero-padded to the stored length; characters of 0x80
    // and more become blanks.
    void SetVideoUserText(uint8_t line, char* text) override;

    void UpdateGSProperty(GSProperty* stored) override;

private:
    uint8_t Read(const GSPath& path, size_t index) const;
    // Sets one byte of a stored property and sends it.
    void Write(const GSPath& path, size_t index, uint8_t value);
    void SetSetup(uint8_t automaticBit, size_t valueIndex, uint8_t value);

    MediatorReferenceKBR mediator_;
};
