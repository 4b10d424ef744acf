float a = 1
technique T { pass {} }
