/* Root's virtual f is overridden in A, which also derives from B. */
class Root { public: virtual void f(); };
class A : public Root, public B { void f(); };
