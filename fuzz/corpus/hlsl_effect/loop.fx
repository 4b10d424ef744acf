float2 n;
float4 Vs(float4 p : POSITION) : POSITION { return p; }
float4 Ps() : COLOR { float4 c = 0; for (int i = 0; i < (int)n.x; i++) c.x += 1.0 / 255.0; return c; }
technique T { pass P { VertexShader = compile vs_2_0 Vs(); PixelShader = compile ps_2_0 Ps(); } }
