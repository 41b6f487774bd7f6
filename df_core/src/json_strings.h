#pragma once
// Walking JSON text byte by byte, the bytes inside strings (escaped quotes included) are text,
// not structure. Shared by the scans that look at JSON before the parser does.

namespace df {

class JsonStrings
{
public:
    // Takes the next byte; true while it belongs to a string, its quotes included.
    bool within(char c)
    {
        if (_inString) {
            if (_escaped)
                _escaped = false;
            else if (c == '\\')
                _escaped = true;
            else if (c == '"')
                _inString = false;
            return true;
        }
        _inString = c == '"';
        return _inString;
    }

private:
    bool _inString = false;
    bool _escaped = false;
};

} // namespace df
