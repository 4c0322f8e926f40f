#pragma once

/** The distortion engine's plain filter records. PreCalculate sets their coefficients; the
    per-sample chain advances them. */

/** y = b0 x + b1 x[-1] + a1 y[-1]: the DC blockers and the low cut. */
struct FirstOrderHighPass
{
    float b0 = 0.0f, b1 = 0.0f, a1 = 0.0f;
    float previousInput = 0.0f, previousOutput = 0.0f;

    float process (float x) noexcept
    {
        const float y = (b0 * x + b1 * previousInput) + a1 * previousOutput;
        previousInput = x;
        previousOutput = y;
        return y;
    }
};

/** y = h x + (1 - h) y[-1] on both channels: the high cut. */
struct OnePoleLowPass
{
    float h = 1.0f, complement = 0.0f;
    float stateLeft = 0.0f, stateRight = 0.0f;
};

/** A direct-form I biquad on both channels, kept in 64-bit: the cannon filters sit at 10 Hz,
    where single precision puts a pole on the unit circle at high processing rates.
*/
struct StereoBiquad
{
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a0 = 0.0, a1 = 0.0, a2 = 0.0;

    struct Channel
    {
        double x0 = 0.0, x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    };
    Channel left, right;

    void setCoefficients (double newB0, double newB1, double newB2, double newA0, double newA1, double newA2) noexcept
    {
        b0 = newB0;
        b1 = newB1;
        b2 = newB2;
        a0 = newA0;
        a1 = newA1;
        a2 = newA2;
        nb0 = b0 / a0;
        nb1 = b1 / a0;
        nb2 = b2 / a0;
        na1 = a1 / a0;
        na2 = a2 / a0;
    }

    double process (Channel& c, double input) const noexcept
    {
        c.x0 = input;
        const double out = ((nb0 * c.x0 + nb1 * c.x1) + nb2 * c.x2) - na1 * c.y1 - na2 * c.y2;
        c.x2 = c.x1;
        c.x1 = c.x0;
        c.y2 = c.y1;
        c.y1 = out;
        return out;
    }

private:
    // The quotients by a0, formed once per coefficient change rather than at every step.
    double nb0 = 0.0, nb1 = 0.0, nb2 = 0.0, na1 = 0.0, na2 = 0.0;
};

/** Ends the tone that the feedback shapers of modes 1 to 3 can keep up on their own, from nothing
    but their own output, once the input has stopped. After `hold` frames of digital silence in,
    the output fades out over the frames that `fadeStep` gives, and the chain's memories are then
    cleared, so that silence in gives silence out. A frame with any sound in it restores full gain
    at once: nothing that is played is changed. */
struct SilenceGate
{
    // 64-bit: at the highest rates that PreCalculate accepts, a hold and its fade pass 2^31 frames.
    long long hold = 0;
    float fadeStep = 1.0f;
    long long silentFrames = 0;
    float gain = 1.0f; // of the frame that advance last faded

    enum class Verdict
    {
        pass,
        fade,
        clear
    };

    /** One frame: whether its input was digital silence. While there is sound this is a count
        and one comparison. */
    Verdict advance (bool silentIn) noexcept
    {
        silentFrames = silentIn ? silentFrames + 1 : 0;
        if (silentFrames <= hold)
            return Verdict::pass;
        gain = 1.0f - (float) (silentFrames - hold) * fadeStep;
        if (gain > 0.0f)
            return Verdict::fade;
        silentFrames = 0;
        return Verdict::clear;
    }
};
