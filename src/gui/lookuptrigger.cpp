/*
 * Guards each change of one state, so that the answer tells the caller whether its event took
 * effect and a timer that comes too late does nothing.
 */
#include "gui/lookuptrigger.h"

bool LookupTrigger::Move(State from, State to) {
    if (state_ != from) return false;
    state_ = to;
    return true;
}

bool LookupTrigger::QueueEnter() {
    return Move(State::Idle, State::EnterQueued) || Move(State::LossQueued, State::EnterQueued);
}

bool LookupTrigger::EnterDue() {
    return Move(State::EnterQueued, State::Idle);
}

bool LookupTrigger::FocusLost() {
    return Move(State::Idle, State::LossQueued);
}

bool LookupTrigger::LookupDue() {
    return Move(State::LossQueued, State::Idle);
}

void LookupTrigger::EnterMovesFocus() {
    if (state_ == State::Idle || state_ == State::EnterQueued || state_ == State::LossQueued) {
        state_ = State::MovingFocus;
    }
}

bool LookupTrigger::BeginLookup() {
    if (state_ == State::LookingUp || state_ == State::Closed) return false;
    state_ = State::LookingUp;
    return true;
}

void LookupTrigger::EndLookup() {
    // If the window closed while the lookup ran, the state is no longer LookingUp, and Closed
    // stays in place.
    Move(State::LookingUp, State::Idle);
}

bool LookupTrigger::Close() {
    if (state_ == State::Closed) return false;
    state_ = State::Closed;
    return true;
}
