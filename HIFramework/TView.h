// A view: every platform event a view receives goes to a virtual operation
// with decoded arguments, and the results are written back into the event.
#pragma once

#include "HIFramework/TObject.h"

// The identity GetData answers for the 'kind' tag; it is copied bytewise, so its layout is the two
// OSTypes in this order.
struct ControlKind {
    OSType signature;
    OSType kind;
};

// Which changes redraw the view by themselves.
enum : uint32_t {
    // Each value is a distinct bit, so flags combine with |; HandleEvent tests one bit per kind of
    // change.
    kAutoInvalidateOnActivate = 1,
    kAutoInvalidateOnHilite = 2,
    kAutoInvalidateOnEnable = 4,
    kAutoInvalidateOnValueChange = 8,
    kAutoInvalidateOnTitleChange = 16,
};

// Feature bits a view reports.
enum : uint32_t {
    // Bits returned by GetBehaviors and handed to the platform when the control is initialised;
    // TView's default sets only data access and part regions.
    kControlSupportsFocus = 0x4,
    kControlSupportsDataAccess = 0x40,
    kControlSupportsDragAndDrop = 0x1000,
    kControlHasPartRegions = 0x20000,
};

class TView : public TObject {
public:
    using TObject::ProcessCommand;
    using TObject::UpdateCommandStatus;

    OSStatus HandleEvent(EventHandlerCallRef call, TCarbonEvent& event) override;
    OSStatus Initialize(TCarbonEvent& event) override;
    OSStatus ActivateInterface(uint32_t code) override;
    void PrintDebugInfoSelf() override;

    // Pure, so TView stays abstract and every concrete view must name its kind.
    virtual ControlKind GetKind() = 0;
    virtual uint32_t GetBehaviors();
    virtual void ActiveStateChanged();
    virtual void BoundsChanged(uint32_t attributes, const Rect& previous, const Rect& current);
    virtual void EnabledStateChanged();
    virtual void HiliteChanged(int16_t previous, int16_t current);
    virtual void OwningWindowChanged(WindowRef previous, WindowRef current);
    virtual void VisibilityChanged();
    virtual void TitleChanged();
    virtual void ValueChanged();
    virtual OSStatus ControlHit(int16_t part, uint32_t modifiers);
    virtual void Draw(RgnHandle region, CGContextRef context);
    virtual OSStatus GetData(OSType tag, int16_t part, int32_t bufferSize, int32_t* outSize, void* buffer);
    virtual OSStatus GetRegion(int16_t part, RgnHandle region);
    virtual int16_t HitTest(const CGPoint& where);
    virtual OSStatus SetData(OSType tag, int16_t part, int32_t size, const void* data);
    // focusEverything comes from the event's optional flag, and the part put in outPart goes back
    // into the event only on success.
    virtual OSStatus SetFocusPart(int16_t part, Boolean focusEverything, int16_t* outPart);
    virtual OSStatus TextInput(TCarbonEvent& event);
    virtual OSStatus Track(TCarbonEvent& event, int16_t* outPart);
    virtual OSStatus GetSizeConstraints(CGSize* minimum, CGSize* maximum);
    virtual OSStatus GetOptimalSizeSelf(CGSize* size, float* baseline);
    virtual Boolean DragEnter(DragRef drag);
    virtual Boolean DragWithin(DragRef drag);
    virtual Boolean DragLeave(DragRef drag);
    virtual OSStatus DragReceive(DragRef drag);
    virtual OSStatus ScrollableGetInfo(CGSize* image, CGSize* view, CGSize* line, CGPoint* origin);
    virtual OSStatus ScrollableScrollTo(CGPoint origin);
    // These one-argument overloads hide TObject's two-argument ones by name, so the
    // using-declarations above keep both callable.
    virtual OSStatus ProcessCommand(const HICommandExtended& command);
    virtual OSStatus UpdateCommandStatus(const HICommandExtended& command);

    Boolean IsActive();
    OSStatus Invalidate();
    void Hilite(int16_t part);
    WindowRef GetOwner();
    CGRect Bounds();
    void ChangeAutoInvalidateFlags(uint32_t set, uint32_t clear);
    uint32_t GetAutoInvalidateFlags() const { return fAutoInvalidateFlags; }

protected:
    // Protected: subclasses such as BallControl build on it and are created through their static
    // Construct.
    explicit TView(HIViewRef view);

private:
    // Marks the view for redrawing when the flag is among the auto-invalidate ones.
    OSStatus InvalidateIf(uint32_t flag);

    // Starts with no bits set, so no change redraws the view by itself until
    // ChangeAutoInvalidateFlags sets some.
    uint32_t fAutoInvalidateFlags = 0;
};
