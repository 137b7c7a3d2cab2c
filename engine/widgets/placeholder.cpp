// The widget side of the engine grows here.
