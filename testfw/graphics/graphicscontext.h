#pragma once

// What a test draws through. The host owns the context; a test makes it current on its own
// thread, draws, swaps and releases it.
class GraphicsContext
{
public:
    virtual ~GraphicsContext() = default;
    virtual bool isValid() const { return false; }
    virtual bool makeCurrent() = 0;
    virtual bool doneCurrent() = 0;
    virtual bool swapBuffers() = 0;
};
