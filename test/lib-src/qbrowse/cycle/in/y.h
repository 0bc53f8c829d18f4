/* B derives from A and overrides the f that Root made virtual. */
class B : public A { void f(); };
