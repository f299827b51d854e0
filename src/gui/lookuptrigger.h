// When the lookup of the main window's name box runs: one state, changed by the events below.
#pragma once

// The lookup runs on Enter in the name box (typed, or queued by a command that hands a name
// over) and when the box loses the focus to another control of the window. A queued Enter and
// the lookup after a loss of focus wait until the event loop turns; a key or a click that comes
// first delivers a queued Enter before it acts. A running lookup may open the horse picker, in
// whose event loop timers go on.
//
// Each event is a member function. In the table "->X" is the new state (EQ EnterQueued, LQ
// LossQueued, MF MovingFocus, LU LookingUp), "go" that the event answers true and the window acts
// on it (posts, sends, runs), "-" that nothing happens.
//
//                  Idle         EnterQueued  LossQueued   MovingFocus  LookingUp    Closed
// QueueEnter       ->EQ go      -            ->EQ go (1)  - (2)        - (2)        -
// EnterDue         -            ->Idle go    -            -            -            -
// FocusLost        ->LQ go      - (3)        -            - (4)        - (5)        -
// LookupDue        -            -            ->Idle go    -            -            -
// EnterMovesFocus  ->MF         ->MF (6)     ->MF         -            -            -
// BeginLookup      ->LU go      ->LU go (6)  ->LU go      ->LU go      -            -
// EndLookup        -            -            -            -            ->Idle       -
// Close            ->Closed go  ->Closed go  ->Closed go  ->Closed go  ->Closed go  -
//
// (1) The Enter looks up the name the command put into the box, which the lookup after the
//     loss would have looked up too. Not reached from input: once the box has lost the focus,
//     its keys go elsewhere, and a click's command opens a modal window, in whose event loop
//     the queued lookup runs first.
// (2) Not reached: the move of the focus ends before any other event, the windows a lookup
//     opens are modal, and only handlers of the main window queue an Enter.
// (3) The Enter on its way runs the lookup.
// (4) The loss is the Enter's own: the Enter runs the lookup.
// (5) The lookup gives the focus back to the box when it ends.
// (6) Not reached from input: a key delivers the queued Enter before it acts; the Enter typed
//     takes the queued one's place.
class LookupTrigger {
  public:
    enum class State {
        Idle,         // waiting for the user
        EnterQueued,  // an Enter is on its way to the box
        LossQueued,   // the box lost the focus; its lookup runs when the event loop turns
        MovingFocus,  // Enter is moving the focus from the box to the display
        LookingUp,    // the lookup runs
        Closed,       // the window has closed: nothing is looked up any more
    };

    bool QueueEnter();
    bool EnterDue();
    bool FocusLost();
    bool LookupDue();
    void EnterMovesFocus();
    bool BeginLookup();
    void EndLookup();
    bool Close();
    bool IsClosed() const { return state_ == State::Closed; }

  private:
    // Moves from `from` to `to`; true when the state was `from`.
    bool Move(State from, State to);

    State state_ = State::Idle;
};
